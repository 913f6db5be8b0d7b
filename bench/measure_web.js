// measure_web.js - the page's figures in Debian's headless Chromium: time to the first picture, renderer CPU at the key wait and in play.
// SPDX-License-Identifier: MIT
//
// Usage: NODE_PATH=.../node_modules node bench/measure_web.js URL... [SECONDS]   (default 20)
// The pages must be served already (tools/play_web.sh). Several addresses (two builds side by
// side, say) are measured one after the other in the same run. A fresh profile each time. Prints
// one line per figure. CPU is user + system time of the page's renderer process from /proc, as % of one
// core; the browser's other processes (browser, GPU, network) are given beside it. Play is like
// bench/measure.sh's: firing twice a second and F4 every second, so the whole time is the game
// loop, with no death animation or countdown.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const argumentos = process.argv.slice(2);
const segundos = /^\d+$/.test(argumentos[argumentos.length - 1] || '') ? Number(argumentos.pop()) : 20;
const hz = 100; // Linux's USER_HZ, the unit of /proc/PID/stat times
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

function hijos(pid) {
  const todos = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const st = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(st.slice(st.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) todos.push(Number(d));
    } catch (e) { /* gone */ }
  }
  return todos.concat(...todos.map(hijos));
}
function ticks(pid) {
  try {
    const st = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = st.slice(st.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);
  } catch (e) { return 0; }
}
function tipo(pid) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/);
    return m ? m[1] : 'browser';
  } catch (e) { return '?'; }
}
async function cpu(navegador, ms, mientras) {
  const raiz = navegador.process().pid;
  const pids = [raiz, ...hijos(raiz)];
  const antes = new Map(pids.map((p) => [p, ticks(p)]));
  const t0 = Date.now();
  await mientras(ms);
  const s = (Date.now() - t0) / 1000;
  const por = {};
  for (const p of pids) {
    const k = tipo(p);
    por[k] = (por[k] || 0) + (ticks(p) - antes.get(p)) / hz / s * 100;
  }
  const juntos = (por.renderer || 0) + (por['gpu-process'] || 0);
  return Object.entries(por).map(([k, v]) => `${k} ${v.toFixed(2)} %`).join(', ') +
    `; renderer + GPU ${juntos.toFixed(2)} %`;
}

async function medir(url) {
  const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-medir-web-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const navegador = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    userDataDir: perfil, args });
  try {
    const p = await navegador.newPage();
    await p.evaluateOnNewDocument(() => {
      window.cuadros = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...a) {
        window.cuadros.push(performance.now());
        return put.apply(this, a);
      };
    });
    await p.goto(url);
    await p.waitForFunction(() => window.cuadros.length >= 4, { timeout: 30000 });
    const nav = await p.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      const r = performance.getEntriesByType('resource').map((e) => [e.name.split('/').pop(), e.encodedBodySize, e.duration]);
      return { primero: window.cuadros[0], dom: n.domContentLoadedEventEnd, recursos: r };
    });
    console.log(`first picture: ${nav.primero.toFixed(0)} ms after navigation start (DOM ready ${nav.dom.toFixed(0)} ms)`);
    for (const [n, b, d] of nav.recursos) console.log(`  ${n}: ${b} bytes in ${d.toFixed(0)} ms`);
    await pausa(1000);
    console.log(`key wait, ${segundos} s: ` + await cpu(navegador, segundos * 1000, pausa));
    await p.keyboard.press('Enter');
    await pausa(5500);
    console.log(`play, ${segundos} s: ` + await cpu(navegador, segundos * 1000, async (ms) => {
      const fin = Date.now() + ms;
      for (let i = 0; Date.now() < fin; i++) {
        if (i % 2 === 0) await p.keyboard.press('F4');
        await p.keyboard.press('d');
        await pausa(500);
      }
    }));
    await p.keyboard.press('Escape');
  } finally {
    await navegador.close();
    fs.rmSync(perfil, { recursive: true, force: true });
  }
}

(async () => {
  for (const url of argumentos) {
    console.log(`== ${url}`);
    await medir(url);
  }
})();
