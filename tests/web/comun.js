// comun.js - what the browser scripts share: their checks, a pause, Debian's headless Chromium, the canvas read back.
// SPDX-License-Identifier: MIT
'use strict';
const puppeteer = require('puppeteer-core');

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// A check printed as it is made and kept in resultado.checks, for the Python side to count.
function registro(resultado) {
  return (ok, que) => {
    console.log((ok ? 'ok   ' : 'FAIL ') + que);
    resultado.checks.push({ ok: !!ok, que });
    return ok;
  };
}

// Chromium on the profile in `dir`, quiet on the network but for the page, sound without a click.
async function abrir(dir, extra = []) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ...extra, '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: dir,
    args, protocolTimeout: 60000 });
}

// The 640 x 480 canvas as base64 of its RGB bytes, 3 a pixel, as the Linux program's pictures compare.
async function lienzoRgb(p) {
  return p.evaluate(() => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 480).data;
    const rgb = new Uint8Array(640 * 480 * 3);
    for (let i = 0, j = 0; i < d.length; i += 4) {
      rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2];
    }
    let s = '';
    for (let i = 0; i < rgb.length; i += 32768) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 32768));
    return btoa(s);
  });
}

module.exports = { pausa, registro, abrir, lienzoRgb };
