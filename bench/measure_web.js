// measure_web.js - the page's figures in Debian's headless Chromium: time to the first picture, the whole browser's CPU at the key wait and in play, a shot's sound against its picture.
// SPDX-License-Identifier: MIT
//
// Usage: NODE_PATH=.../node_modules node bench/measure_web.js URL... [SECONDS]   (default 20)
// The pages must be served already (tools/play_web.sh). Several addresses (two builds side by
// side, say) are measured one after the other in the same run, each after a blank page in a
// browser of its own, so that every page's figures can be read less the browser's own. A fresh
// profile each time. CPU is user + system time of every thread of every process of the browser
// (browser, utility services, GPU process, renderer) from /proc, as % of one core: per process,
// all together, and the busiest threads. Three stretches of the game: the key wait of the first
// high-score screen; play without a key, as a player watching; play as bench/measure.sh plays,
// firing twice a second and F4 every second, so the whole time is the game loop with no death
// animation or countdown. Then shots one at a time, a second and a half and more apart: how long
// after the picture that first follows the key each shot's sound reaches the audio output, by the
// browser's own clock of its output.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const argumentos = process.argv.slice(2);
const segundos = /^\d+$/.test(argumentos[argumentos.length - 1] || '') ? Number(argumentos.pop()) : 20;
const DISPAROS = 16;
const hz = 100; // Linux's USER_HZ, the unit of /proc/PID/stat times
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

function campos(st) {
  return st.slice(st.lastIndexOf(')') + 2).split(' ');
}
function hijos(pid) {
  const todos = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      if (Number(campos(fs.readFileSync(`/proc/${d}/stat`, 'utf8'))[1]) === pid) todos.push(Number(d));
    } catch (e) { /* gone */ }
  }
  return todos.concat(...todos.map(hijos));
}
// The kind of a Chromium process from its command line: browser, renderer, gpu-process, zygote,
// utility with the service it runs (the audio service, the network service, ...).
function tipo(pid) {
  try {
    const linea = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    const m = linea.match(/--type=([a-z-]+)/);
    const u = linea.match(/--utility-sub-type=([A-Za-z.]+)/);
    return (m ? m[1] : 'browser') + (u ? ' ' + u[1].split('.').pop() : '');
  } catch (e) { return '?'; }
}
// Every thread's ticks so far, by process and thread name.
function hilos(pids) {
  const todos = new Map();
  for (const pid of pids) {
    const k = tipo(pid);
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { continue; }
    for (const tid of tids) {
      try {
        const st = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const f = campos(st);
        todos.set(`${pid}/${tid}`, { proceso: k, hilo: st.slice(st.indexOf('(') + 1, st.lastIndexOf(')')),
          ticks: Number(f[11]) + Number(f[12]) });
      } catch (e) { /* gone */ }
    }
  }
  return todos;
}
async function cpu(navegador, ms, mientras) {
  const raiz = navegador.process().pid;
  const pids = [raiz, ...hijos(raiz)];
  const antes = hilos(pids);
  const t0 = Date.now();
  await mientras(ms);
  const despues = hilos(pids);
  const s = (Date.now() - t0) / 1000;
  const por = {}, porHilo = {};
  let total = 0;
  for (const [id, h] of despues) {
    const v = (h.ticks - (antes.has(id) ? antes.get(id).ticks : 0)) / hz / s * 100;
    por[h.proceso] = (por[h.proceso] || 0) + v;
    porHilo[`${h.proceso}: ${h.hilo}`] = (porHilo[`${h.proceso}: ${h.hilo}`] || 0) + v;
    total += v;
  }
  const procesos = Object.entries(por).filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1]);
  const busiest = Object.entries(porHilo).filter(([, v]) => v >= 0.25).sort((a, b) => b[1] - a[1]);
  return { total, texto: `whole browser ${total.toFixed(2)} %: ` +
    procesos.map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ') +
    '\n    threads: ' + busiest.map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ') };
}

function argumentosNavegador() {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  return args;
}
async function conNavegador(hacer) {
  const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-medir-web-'));
  const navegador = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
    userDataDir: perfil, args: argumentosNavegador() });
  try {
    return await hacer(navegador);
  } finally {
    await navegador.close();
    fs.rmSync(perfil, { recursive: true, force: true });
  }
}

// Noted in the page before it loads: every present (putImageData), every D pressed, and every
// sound's start at the audio output: the first sample that is not silence after a silent stretch
// in what the program's script processor hands over, placed on the page's clock by the
// context's output timestamp.
function sonda() {
  window.cuadros = [];
  window.teclasD = [];
  window.sonidos = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    window.cuadros.push(performance.now());
    return put.apply(this, a);
  };
  document.addEventListener('keydown', (e) => { if (e.key === 'd') window.teclasD.push(performance.now()); }, true);
  const crear = AudioContext.prototype.createScriptProcessor;
  const nativo = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'onaudioprocess');
  AudioContext.prototype.createScriptProcessor = function (...a) {
    const contexto = this;
    const nodo = crear.apply(this, a);
    let callado = true;
    Object.defineProperty(nodo, 'onaudioprocess', {
      get: () => nativo.get.call(nodo),
      set: (f) => {
        nativo.set.call(nodo, f);
        // After the program's own handler, which has just filled the buffer.
        nodo.addEventListener('audioprocess', (e) => {
          const d = e.outputBuffer.getChannelData(0);
          let i = 0;
          while (i < d.length && d[i] === 0) i++;
          if (i < d.length && callado) {
            const t = contexto.getOutputTimestamp();
            window.sonidos.push(t.performanceTime + (e.playbackTime + i / contexto.sampleRate - t.contextTime) * 1000);
          }
          let j = d.length;
          while (j > 0 && d[j - 1] === 0) j--;
          callado = d.length - j > 64;
        });
      }
    });
    return nodo;
  };
}

const mediana = (v) => {
  const o = v.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return o.length ? o[o.length >> 1] : NaN;
};

async function medir(url) {
  const blanco = await conNavegador(async (navegador) => {
    await navegador.newPage();
    await pausa(2000);
    return cpu(navegador, segundos * 1000, pausa);
  });
  console.log(`blank page, ${segundos} s: ${blanco.texto}`);
  await conNavegador(async (navegador) => {
    const p = await navegador.newPage();
    await p.evaluateOnNewDocument(sonda);
    await p.goto(url);
    await p.waitForFunction(() => window.cuadros.length >= 4, { timeout: 30000 });
    const nav = await p.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      const r = performance.getEntriesByType('resource').map((e) => [e.name.split('/').pop(), e.encodedBodySize, e.duration]);
      return { primero: window.cuadros[0], dom: n.domContentLoadedEventEnd, recursos: r };
    });
    console.log(`first picture: ${nav.primero.toFixed(0)} ms after navigation start (DOM ready ${nav.dom.toFixed(0)} ms)`);
    for (const [n, b, d] of nav.recursos) console.log(`  ${n}: ${b} bytes in ${d.toFixed(0)} ms`);
    const linea = (que, c) => console.log(`${que}, ${segundos} s: ${c.texto}\n    less the blank page: ${(c.total - blanco.total).toFixed(2)} %`);
    await pausa(1000);
    linea('key wait', await cpu(navegador, segundos * 1000, pausa));
    await p.keyboard.press('Enter');
    await pausa(5500);
    linea('play, no keys', await cpu(navegador, segundos * 1000, pausa));
    // A death in the stretch above brings a countdown: F4 and a wait for it to end.
    await p.keyboard.press('F4');
    await pausa(6000);
    linea('play, firing', await cpu(navegador, segundos * 1000, async (ms) => {
      const fin = Date.now() + ms;
      for (let i = 0; Date.now() < fin; i++) {
        if (i % 2 === 0) await p.keyboard.press('F4');
        await p.keyboard.press('d');
        await pausa(500);
      }
    }));
    const desde = await p.evaluate(() => performance.now());
    for (let i = 0; i < DISPAROS; i++) {
      await p.keyboard.press('F4');
      await pausa(300);
      await p.keyboard.press('d');
      await pausa(1200 + 67 * (i % 8));
    }
    const disparos = await p.evaluate((desde) => window.teclasD.filter((k) => k > desde).map((k) => {
      const c = window.cuadros.find((t) => t > k);
      const s = window.sonidos.find((t) => t > k);
      return s === undefined || c === undefined ? null : s - c;
    }), desde);
    console.log(`shot's sound after its picture, ${DISPAROS} shots: median ${mediana(disparos).toFixed(1)} ms (` +
      disparos.map((d) => (d === null ? '-' : d.toFixed(0))).join(' ') + ')');
    await p.keyboard.press('Escape');
  });
}

(async () => {
  for (const url of argumentos) {
    console.log(`== ${url}`);
    await medir(url);
  }
})();
