// jugar_web.js - plays the page in Debian's headless Chromium and writes down what it saw, for e2e_web.py.
// SPDX-License-Identifier: MIT
//
// Usage: node jugar_web.js URL URL_WITHOUT_BACKGROUND PROFILE_DIR OUT_DIR
// Writes OUT_DIR/web.json (checks, present times, the saved table) and OUT_DIR/*.rgb (640 x 480
// canvases, 3 bytes a pixel) and *.png (page screenshots). Exits 0 when it got through the script;
// the comparisons with the Linux program are e2e_web.py's.
'use strict';
const fs = require('fs');
const path = require('path');
const { pausa, registro, abrir: abrirEn, lienzoRgb } = require('./comun.js');

const [url, urlSinFondo, perfil, salida] = process.argv.slice(2);
const resultado = { checks: [], marcas: {} };
const check = registro(resultado);
const abrir = () => abrirEn(perfil, ['--window-size=800,600']);

// Every picture the program presents goes through putImageData on the canvas: note its time.
// Also count the calls of the blur listener SDL puts on the window.
const sonda = () => {
  window.cuadros = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    window.cuadros.push(performance.now());
    // The first picture of play: after the table's 4, the game's first and the countdown's 10.
    if (window.cuadros.length === 16) window.primerTick = Array.from(a[0].data);
    return put.apply(this, a);
  };
  // Every sleep of the program's waits ends in one of these (game/web.cpp): count them.
  window.despertares = 0;
  const esperarAsync = Atomics.waitAsync;
  if (esperarAsync) {
    Atomics.waitAsync = function (...a) {
      window.despertares++;
      return esperarAsync.apply(Atomics, a);
    };
  }
  window.blurDeSdl = 0;
  const add = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (tipo, f, ...resto) {
    if (this === window && tipo === 'blur' && typeof f === 'function') {
      const g = function (...a) { window.blurDeSdl++; return f.apply(this, a); };
      return add.call(this, tipo, g, ...resto);
    }
    return add.call(this, tipo, f, ...resto);
  };
};

async function pagina(navegador, direccion) {
  const p = await navegador.newPage();
  await p.setViewport({ width: 800, height: 600 });
  p.on('pageerror', (e) => console.log('page error: ' + e.message));
  await p.bringToFront();
  await p.evaluateOnNewDocument(sonda);
  p.t0 = Date.now();
  await p.goto(direccion);
  return p;
}

const cuadros = (p) => p.evaluate(() => window.cuadros.length);
async function esperarCuadros(p, n, ms) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    if ((await cuadros(p)) >= n) return true;
    await pausa(50);
  }
  return false;
}

async function lienzo(p, nombre) {
  fs.writeFileSync(path.join(salida, nombre + '.rgb'), Buffer.from(await lienzoRgb(p), 'base64'));
}

async function pixel(p, x, y) {
  return p.evaluate((x, y) =>
    Array.from(document.getElementById('canvas').getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)), x, y);
}

// The table screen is whole at its fourth picture (title, table, hint line, key line).
async function tablaEntera(p, nombre, desde) {
  const ok = await esperarCuadros(p, desde + 4, 15000);
  await pausa(300);
  await lienzo(p, nombre);
  return ok;
}

// F1: the canvas fills the screen, still 640 x 480 inside, scaled with its proportions;
// F1 again, back to its place. A key held a moment, as a hand does: the browser grants full screen
// only while it handles a key event, and the game asks for it a little after the press.
async function pantallaCompleta(p) {
  const estado = () => p.evaluate(() => {
    const c = document.getElementById('canvas');
    return { completa: !!document.fullscreenElement, w: c.width, h: c.height,
      cssW: parseFloat(c.style.width || c.getBoundingClientRect().width),
      cssH: parseFloat(c.style.height || c.getBoundingClientRect().height) };
  });
  const tecla = async () => {
    await p.keyboard.down('F1');
    await pausa(200);
    await p.keyboard.up('F1');
    await pausa(500);
  };
  await tecla();
  const e = await estado();
  check(e.completa && e.w === 640 && e.h === 480 && Math.abs(e.cssW / e.cssH - 4 / 3) < 0.01,
    'F1 fills the screen with the 640 x 480 picture scaled to fit: ' + JSON.stringify(e));
  await p.screenshot({ path: path.join(salida, 'pagina_f1.png') });
  await tecla();
  const f = await estado();
  check(!f.completa && f.w === 640 && f.h === 480 && f.cssW === 640 && f.cssH === 480,
    'F1 again puts the canvas back at 640 x 480: ' + JSON.stringify(f));
}

// A tab hidden in play pauses the game as a lost focus does: no picture for a second. F1 still
// switches the screen while paused (a paused game cannot be hit, so nothing else moves in
// between), and P carries on.
async function pausaAlOcultar(p) {
  await p.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await pausa(300);
  const quieto = await cuadros(p);
  await pausa(1000);
  const luego = await cuadros(p);
  await p.screenshot({ path: path.join(salida, 'pagina_pausa.png') });
  await p.evaluate(() => {
    delete document.hidden;
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await pantallaCompleta(p);
  const antes = await cuadros(p);
  await p.keyboard.press('p');
  await pausa(1000);
  const sigue = await cuadros(p);
  check(luego === quieto && sigue - antes >= 10,
    `a tab hidden in play pauses the game and P carries on: ${luego - quieto} pictures paused, ${sigue - antes} after P`);
}

// One whole game from Return, until the name entry box is drawn; then a name. The ship sweeps up
// and down firing through its first life (at most 200 looks, about 25 s) to score; from its first
// death (or the end of that time) no key is pressed, so that none can reach the name entry, and
// the ship, left at its start, is soon hit.
async function partida(p, clave, nombre, archivo) {
  await p.keyboard.press('Enter');
  const fin = Date.now() + 180000;
  const caja = [0, 100, 0];
  let jugadas = 0;
  let muerto = false;
  while (Date.now() < fin) {
    const px = await pixel(p, 265, 125);
    if (px.join() === caja.join()) break;
    const [a, b, ahora] = await p.evaluate(() => [...window.cuadros.slice(-2), performance.now()]);
    if ((b - a > 90 && b - a < 130) || jugadas >= 200) muerto = true;
    if (!muerto && ahora - b < 90 && b - a > 30 && b - a < 85) {
      if (jugadas++ % 12 === 0) {
        await p.keyboard.press(jugadas % 24 === 1 ? 'ArrowUp' : 'ArrowDown');
      }
      await p.keyboard.press('d');
    }
    await pausa(100);
  }
  resultado.marcas[clave] = await p.evaluate(() => window.cuadros.slice());
  if (!check((await pixel(p, 265, 125)).join() === caja.join(), 'a scripted game ends in the name entry')) return false;
  await pausa(1300); // the entry throws away its first second of keys
  for (const k of nombre) {
    await p.keyboard.press(k);
    await pausa(200);
  }
  const n = await cuadros(p);
  await p.keyboard.press('Enter');
  return tablaEntera(p, archivo, n);
}

(async () => {
  fs.mkdirSync(salida, { recursive: true });
  let navegador = await abrir();
  try {
    // First start on a fresh profile: the empty table, and how soon it showed.
    let p = await pagina(navegador, url);
    check(await tablaEntera(p, 'web_tabla', 0), 'the first high-score screen is drawn');
    resultado.primerCuadroMs = await p.evaluate(() => window.cuadros[0]);
    await p.screenshot({ path: path.join(salida, 'pagina_tabla.png') });
    // What the screen shows, not only what the canvas holds: the canvas alone, 640 x 480 at its place.
    const sitio = await p.$eval('#canvas', (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    });
    await p.screenshot({ path: path.join(salida, 'pantalla_tabla.png'), clip: sitio });
    // The key wait polls every 100 ms and sleeps in between: about 20 wake-ups in 2 s, not one a slice.
    const despertares = await p.evaluate(async () => {
      const antes = window.despertares;
      await new Promise((r) => setTimeout(r, 2000));
      return window.despertares - antes;
    });
    check(despertares > 0 && despertares <= 40, `the key wait wakes the page ${despertares} times in 2 s (at most 40)`);

    // The window's focus lost when the tab is hidden: SDL's own blur listener runs.
    const antes = await p.evaluate(() => window.blurDeSdl);
    await p.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.hidden;
      document.dispatchEvent(new Event('visibilitychange'));
    });
    check((await p.evaluate(() => window.blurDeSdl)) === antes + 1, 'a hidden tab reaches SDL as a lost focus');

    // A game: the countdown, the status line, play; then the name and the table. e2e_web.py starts
    // the Linux program's game when this file appears, so that both are timed under the same load.
    fs.writeFileSync(path.join(salida, 'empieza_partida'), '');
    const ok = await partida(p, 'partida', ['w', 'e', 'b'], 'web_tabla_nombre');
    await p.screenshot({ path: path.join(salida, 'pagina_nombre.png') });
    const tick = await p.evaluate(() => window.primerTick);
    if (tick) {
      const rgb = Buffer.alloc(640 * 480 * 3);
      for (let i = 0, j = 0; i < tick.length; i += 4) {
        rgb[j++] = tick[i]; rgb[j++] = tick[i + 1]; rgb[j++] = tick[i + 2];
      }
      fs.writeFileSync(path.join(salida, 'web_primer_tick.rgb'), rgb);
    }
    if (ok) {
      resultado.maxi = await p.evaluate(() => Array.from(FS.readFile('/puntos/maxi.pun')));
    }

    // A reload, then the browser itself started again on the same profile: the same table.
    await p.reload();
    check(await tablaEntera(p, 'web_tabla_recarga', 0), 'a reload shows the table');
    await navegador.close();
    navegador = await abrir();
    p = await pagina(navegador, url);
    check(await tablaEntera(p, 'web_tabla_reinicio', 0), 'a browser restart shows the table');

    // Escape at the key wait ends the program; the page says so and offers another game.
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => document.body.dataset.fin !== undefined, { timeout: 10000 }).catch(() => {});
    const fin = await p.evaluate(() => [document.body.dataset.fin, document.getElementById('aviso').innerText,
      !document.getElementById('aviso').hidden]);
    check(fin[0] === '0' && fin[2] && /game is over/.test(fin[1]) && /Play again/.test(fin[1]),
      'Escape ends the program and the page shows the end: ' + JSON.stringify(fin[1]));
    await p.screenshot({ path: path.join(salida, 'pagina_fin.png') });
    const boton = await p.$('#aviso button');
    if (boton) {
      await Promise.all([p.waitForNavigation(), boton.click()]);
      check(await tablaEntera(p, 'web_tabla_otra', 0), 'Play again starts the program anew');
      // Paused by a hidden tab right after the countdown; full screen and back while paused.
      const n = await cuadros(p);
      await p.keyboard.press('Enter');
      await esperarCuadros(p, n + 12, 15000);
      await pausaAlOcultar(p);
      await p.keyboard.press('Escape');
    }

    // A browser that will not store the new table: the save's designed message, which the program
    // prints without a line end, so it shows once the program ends.
    p = await pagina(navegador, url);
    await tablaEntera(p, 'web_tabla_rechazo', 0);
    await p.evaluate(() => {
      const real = FS.syncfs;
      FS.syncfs = function (cargar, listo) {
        if (cargar) return real.call(FS, cargar, listo);
        listo(new Error('no room'));
      };
    });
    if (await partida(p, 'rechazo', ['n', 'o'], 'web_tabla_rechazo')) {
      await p.keyboard.press('Escape');
      await p.waitForFunction(() => document.body.dataset.fin !== undefined, { timeout: 10000 }).catch(() => {});
      const dicho = await p.evaluate(() => salida.join('\n'));
      check(dicho.includes('Error archivo MAX.PUN'),
        'a table the browser will not store gives the save\'s message: ' + JSON.stringify(dicho));
    }

    // A page whose data lacks the background picture: the designed message, on the page.
    p = await pagina(navegador, urlSinFondo);
    await p.waitForFunction(() => document.body.dataset.fin !== undefined, { timeout: 20000 }).catch(() => {});
    const error = await p.evaluate(() => [document.body.dataset.fin, document.getElementById('aviso').innerText]);
    check(error[0] === '2' && error[1].includes('Error al cargar vorn0.jpg'),
      'a missing file is told on the page: ' + JSON.stringify(error[1]));
    await p.screenshot({ path: path.join(salida, 'pagina_error.png') });
  } finally {
    fs.writeFileSync(path.join(salida, 'web.json'), JSON.stringify(resultado));
    await navegador.close();
  }
})().catch((e) => {
  console.log('FAIL ' + (e.stack || e));
  process.exit(1);
});
