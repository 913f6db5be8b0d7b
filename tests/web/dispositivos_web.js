// dispositivos_web.js - the page on phones and tablets, by touch and controller, in two tabs, offline and updated, for e2e_dispositivos.py.
// SPDX-License-Identifier: MIT
//
// Usage: node dispositivos_web.js URL URL_UPDATE PROFILE_DIR OUT_DIR
// URL serves the page as built; URL_UPDATE a folder the test fills first with one build and then
// with another (e2e_dispositivos.py, asked through OUT_DIR/cambiar and answered in OUT_DIR/cambiado).
// Writes OUT_DIR/dispositivos.json (checks, tables saved) and screenshots of every layout.
'use strict';
const fs = require('fs');
const path = require('path');
const { pausa, registro, abrir, lienzoRgb } = require('./comun.js');

const [url, urlNueva, perfil, salida] = process.argv.slice(2);
const resultado = { checks: [], tablas: {} };
const check = registro(resultado);

// Every present goes through putImageData.
const sonda = () => {
  window.cuadros = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    window.cuadros.push(performance.now());
    return put.apply(this, a);
  };
};

// Phones and tablets as their makers give them, upright and turned.
const EQUIPOS = [
  { nombre: 'telefono', width: 393, height: 851, deviceScaleFactor: 2.75 },
  { nombre: 'telefono2', width: 390, height: 844, deviceScaleFactor: 3 },
  { nombre: 'tableta', width: 820, height: 1180, deviceScaleFactor: 2 }
];
function vista(e, apaisado) {
  return { width: apaisado ? e.height : e.width, height: apaisado ? e.width : e.height,
    deviceScaleFactor: e.deviceScaleFactor, isMobile: true, hasTouch: true, isLandscape: apaisado };
}

async function pagina(navegador, direccion, viewport) {
  const p = await navegador.newPage();
  if (viewport) await p.setViewport(viewport);
  p.on('pageerror', (e) => console.log('page error: ' + e.message));
  await p.evaluateOnNewDocument(sonda);
  await p.goto(direccion);
  await p.waitForFunction(() => window.cuadros && window.cuadros.length >= 4, { timeout: 30000 });
  return p;
}
const estado = (p) => p.evaluate(() => document.body.dataset.estado);
async function esperarEstado(p, e, ms) {
  return p.waitForFunction((e) => document.body.dataset.estado === e, { timeout: ms, polling: 100 }, e)
    .then(() => true, () => false);
}

// Where everything is: the canvas, the visible controls and the page's scroll extent.
async function medidas(p) {
  return p.evaluate(() => {
    const caja = (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; };
    const visibles = Array.from(document.querySelectorAll('#mandos button, #cruz'))
      .filter((b) => b.offsetParent !== null && !b.closest('[hidden]')).map((b) => ({ id: b.id || b.textContent, ...caja(b) }));
    return { lienzo: caja(document.getElementById('canvas')), botones: visibles,
      mandos: !document.getElementById('mandos').hidden, W: document.documentElement.clientWidth,
      H: document.documentElement.clientHeight, scrollW: document.documentElement.scrollWidth,
      scrollH: document.documentElement.scrollHeight, render: document.getElementById('canvas').style.imageRendering };
  });
}

// The controls lying over the status line, the picture's last 24 of 480 rows.
function sobreLinea(m) {
  const l = m.lienzo;
  const linea = { x: l.x, y: l.y + l.h * 456 / 480, w: l.w, h: l.h * 24 / 480 };
  return m.botones.filter((b) => b.x < linea.x + linea.w && b.x + b.w > linea.x &&
    b.y < linea.y + linea.h && b.y + b.h > linea.y);
}

// The controls lying over the picture itself.
function sobreImagen(m)
{
    const l = m.lienzo;
    return m.botones.filter((b) => b.x < l.x + l.w - 0.5 && b.x + b.w > l.x + 0.5 && b.y < l.y + l.h - 0.5 &&
                                   b.y + b.h > l.y + 0.5);
}

// A finger (or several at once) through the browser's own touch input, which the page sees as pointers.
async function tocar(s, tipo, puntos) {
  await s.send('Input.dispatchTouchEvent', { type: tipo, touchPoints: puntos.map((q, i) => ({ x: q.x, y: q.y, id: q.id || i + 1 })) });
}
const centro = (b) => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });
async function caja(p, selector) {
  return p.$eval(selector, (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
}
async function tap(p, s, selector) {
  const c = centro(await caja(p, selector));
  await tocar(s, 'touchStart', [c]);
  await pausa(120);
  await tocar(s, 'touchEnd', []);
}

// Each layout: the picture whole inside the window, never wider than it, the status line clear of
// the controls, every control a thumb's size; then a screenshot to look at.
async function disposiciones(navegador) {
  for (const e of EQUIPOS) {
    for (const apaisado of [false, true]) {
      const nombre = e.nombre + (apaisado ? '_apaisado' : '_vertical');
      const p = await pagina(navegador, url, vista(e, apaisado));
      await pausa(3300);
      const m = await medidas(p);
      const l = m.lienzo;
      check(m.mandos && l.x >= 0 && l.y >= 0 && l.x + l.w <= m.W + 0.01 && l.y + l.h <= m.H + 0.01 &&
        m.scrollW <= m.W && Math.abs(l.w / l.h - 4 / 3) < 0.01,
        `${nombre}: the 4:3 picture inside the ${m.W} x ${m.H} window, no sideways scroll: ` + JSON.stringify(l));
      const estado = (await p.evaluate(() => document.body.dataset.estado));
      const tapan = sobreLinea(m);
      const chicos = m.botones.filter((b) => b.w < 48 || b.h < 48);
      const fuera = m.botones.filter((b) => b.x < 0 || b.y < 0 || b.x + b.w > m.W + 0.5 || b.y + b.h > m.H + 0.5);
      check(m.botones.length >= 2 && tapan.length === 0 && chicos.length === 0 && fuera.length === 0,
        `${nombre} (${estado}): ${m.botones.length} controls, none over the status line, under 48 px or off the window: ` +
        JSON.stringify({ tapan, chicos, fuera }));
      await p.screenshot({ path: path.join(salida, 'disposicion_' + nombre + '.png') });
      // The game's own controls, in play.
      if (e.nombre === 'telefono') {
        const s = await p.target().createCDPSession();
        await tap(p, s, '#entre button[data-tecla="Enter"]');
        await esperarEstado(p, 'juego', 5000);
        await pausa(400);
        const j = await medidas(p);
        check(j.botones.length >= 3 && sobreLinea(j).length === 0 && j.botones.every((b) => b.w >= 48 && b.h >= 48),
          `${nombre} in play: pad, fire and pause shown, none over the status line: ` + JSON.stringify(j.botones));
        await p.screenshot({ path: path.join(salida, 'disposicion_' + nombre + '_juego.png') });
        // The phone turned in play: the picture and the controls follow.
        await p.setViewport(vista(e, !apaisado));
        await pausa(500);
        const g = await medidas(p);
        check(g.lienzo.x >= 0 && g.lienzo.x + g.lienzo.w <= g.W + 0.01 && g.lienzo.y + g.lienzo.h <= g.H + 0.01 &&
          g.scrollW <= g.W && sobreLinea(g).length === 0 && g.botones.length >= 3 && g.lienzo.w !== j.lienzo.w,
        `${nombre} turned in play: the picture refitted to ${g.W} x ${g.H}: ` + JSON.stringify(g.lienzo));
      }
      await p.close();
      // Turned, the pad and the D, P and Full buttons have bands of their own: in play none lies over
      // the picture, where the ship flies on the left and the enemies come in on the right.
      if (apaisado) {
          const q = await pagina(navegador, url, vista(e, true));
          await pausa(3300);
          const s = await q.target().createCDPSession();
          await tap(q, s, '#entre button[data-tecla="Enter"]');
          await esperarEstado(q, 'juego', 5000);
          await pausa(400);
          const j = await medidas(q);
          check(j.botones.length >= 3 && sobreImagen(j).length === 0 && j.lienzo.x >= 0 &&
                    j.lienzo.x + j.lienzo.w <= j.W + 0.01 && j.scrollW <= j.W && j.scrollH <= j.H,
                `${nombre} in play: the controls beside the picture, none over it: ` +
                    JSON.stringify({lienzo : j.lienzo, sobre : sobreImagen(j)}));
          await q.screenshot({path : path.join(salida, 'disposicion_' + nombre + '_bandas.png')});
          await q.close();
      }
    }
  }
  // A desktop window: no touch controls, and the picture still fits a window smaller than it.
  for (const [w, h] of [[800, 600], [500, 400], [1600, 1000]]) {
    const p = await pagina(navegador, url, { width: w, height: h });
    const m = await medidas(p);
    const l = m.lienzo;
    const entero = Math.abs(l.w - 640 * Math.round(l.w / 640)) < 0.01;
    check(
        !m.mandos && m.botones.length === 0 && m.scrollW <= m.W && m.scrollH <= m.H && l.x >= 0 &&
            l.x + l.w <= w && Math.abs(l.w / l.h - 4 / 3) < 0.01 && (entero === (m.render === 'pixelated')),
        `a ${w} x ${h} desktop window: no touch controls, the picture fitted (${l.w} x ${l.h}, ${m.render})`);
    await p.screenshot({ path: path.join(salida, 'escritorio_' + w + 'x' + h + '.png') });
    // The link sends SDL's present to the page's own, which keeps its canvas image here.
    if (w === 800) {
      check(await p.evaluate(() => !!(Module.vornVista && Module.vornVista.imagen)),
        'the pictures reach the canvas through the page\'s own present');
    }
    await p.close();
  }
}

// The options by touch on a phone: the F2 button between games opens them, the pad chooses and
// changes (there is no window's scale on the page), start goes back; the settings file in the page's
// storage holds the one key changed.
async function opcionesTactiles(navegador) {
  const p = await pagina(navegador, url, vista(EQUIPOS[0], false));
  const s = await p.target().createCDPSession();
  const leerAjustes = () => p.evaluate(() => {
    try {
      return Module.FS.readFile('/home/web_user/.config/vorn/ajustes.txt', { encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  });
  await esperarEstado(p, 'espera', 15000);
  const antes = await leerAjustes(); // what the page's sound switch wrote, if anything
  await pausa(500);
  await tap(p, s, '#entre button[data-tecla="F2"]');
  const abiertas = await esperarEstado(p, 'opciones', 5000);
  const m = await medidas(p);
  const ids = m.botones.map((b) => b.id);
  check(abiertas && ids.includes('cruz') && !ids.includes('fuego') && sobreLinea(m).length === 0,
    'the F2 button opens the options, with the pad and the start button: ' + JSON.stringify(ids));
  const cruz = await caja(p, '#cruz');
  const parte = async (fx, fy) => {
    await tocar(s, 'touchStart', [{ x: cruz.x + cruz.w * fx, y: cruz.y + cruz.h * fy }]);
    await pausa(150);
    await tocar(s, 'touchEnd', []);
    await pausa(250);
  };
  await parte(0.5, 0.85); // down: sound
  await parte(0.5, 0.85); // down: volume
  await parte(0.15, 0.5); // left: 9
  await p.screenshot({ path: path.join(salida, 'opciones_tactil.png') });
  const pantalla9 = await lienzoRgb(p);
  await tap(p, s, '#entre button[data-tecla="Enter"]');
  const vuelta = await esperarEstado(p, 'espera', 5000);
  const archivo = await leerAjustes();
  check(vuelta && archivo === antes + 'volumen=9\n',
    'start goes back to the table; the settings file: ' + JSON.stringify({ antes, archivo }));

  // The browser keeps the file: after a reload the program starts with it, and the options show the
  // volume chosen, the screen as it was left.
  await p.reload();
  await p.waitForFunction(() => window.cuadros && window.cuadros.length >= 4, { timeout: 30000 });
  await esperarEstado(p, 'espera', 15000);
  const recargado = await leerAjustes();
  await pausa(500);
  await tap(p, s, '#entre button[data-tecla="F2"]');
  const otraVez = await esperarEstado(p, 'opciones', 5000);
  await parte(0.5, 0.85);
  await parte(0.5, 0.85);
  await p.screenshot({ path: path.join(salida, 'opciones_recargada.png') });
  const igual = (await lienzoRgb(p)) === pantalla9;
  check(otraVez && recargado === archivo && igual,
    'after a reload the settings file and the options screen keep volumen=9: ' +
    JSON.stringify({ recargado, igual }));
  await tap(p, s, '#entre button[data-tecla="Enter"]');
  await esperarEstado(p, 'espera', 5000);
  // The page's sound switch is the same setting, applied over the kept file at the next start:
  // off, the file gains sonido=no; on again, the file is the kept one (sound on needs no line).
  const conmutar = async () => {
    await tap(p, s, '#entre .sonido');
    await p.reload();
    await p.waitForFunction(() => window.cuadros && window.cuadros.length >= 4, { timeout: 30000 });
    await esperarEstado(p, 'espera', 15000);
    return leerAjustes();
  };
  const apagado = await conmutar();
  const encendido = await conmutar();
  check(apagado === archivo + 'sonido=no\n' && encendido === archivo,
    'the sound switch over the kept file: ' + JSON.stringify({ apagado, encendido }));
  await p.close();

  // A browser that refuses to store the file: the change holds for the visit and the screen says it
  // was not kept; the copy kept before stays as it was.
  const q = await pagina(navegador, url, vista(EQUIPOS[0], false));
  const t = await q.target().createCDPSession();
  await q.evaluate(() => {
    const poner = Storage.prototype.setItem;
    Storage.prototype.setItem = function (clave, valor) {
      if (clave === 'vorn-ajustes') throw new DOMException('full', 'QuotaExceededError');
      return poner.call(this, clave, valor);
    };
  });
  await esperarEstado(q, 'espera', 15000);
  await pausa(500);
  await tap(q, t, '#entre button[data-tecla="F2"]');
  await esperarEstado(q, 'opciones', 5000);
  const cruzQ = await caja(q, '#cruz');
  for (const [fx, fy] of [[0.5, 0.85], [0.5, 0.85], [0.15, 0.5]]) { // down, down, left: 8
    await tocar(t, 'touchStart', [{ x: cruzQ.x + cruzQ.w * fx, y: cruzQ.y + cruzQ.h * fy }]);
    await pausa(150);
    await tocar(t, 'touchEnd', []);
    await pausa(250);
  }
  await q.screenshot({ path: path.join(salida, 'opciones_sin_guardar.png') });
  // The warning's line is drawn in red under the options.
  const rojos = await q.evaluate(() => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(0, 290, 640, 40).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 0 && d[i + 2] === 0) n++;
    return n;
  });
  await tap(q, t, '#entre button[data-tecla="Enter"]');
  const sigue = await esperarEstado(q, 'espera', 5000);
  const enMemoria = await q.evaluate(() => Module.FS.readFile('/home/web_user/.config/vorn/ajustes.txt', { encoding: 'utf8' }));
  const guardado = await q.evaluate(() => localStorage.getItem('vorn-ajustes'));
  check(sigue && rojos > 0 && enMemoria === antes + 'volumen=8\n' && guardado === archivo,
    'storage refused: the warning shown, volumen=8 for the visit, the kept copy unchanged: ' +
    JSON.stringify({ rojos, enMemoria, guardado }));
  await q.close();
}

// A whole game by touch on a phone: start, the pad and the fire button held at once, then the
// name typed on the phone's keyboard into the field and sent with its OK.
async function partidaTactil(navegador) {
  const p = await pagina(navegador, url, vista(EQUIPOS[0], false));
  const s = await p.target().createCDPSession();
  await esperarEstado(p, 'espera', 10000);
  await tap(p, s, '#entre button[data-tecla="Enter"]');
  check(await esperarEstado(p, 'juego', 5000), 'the start button starts a game');
  await pausa(5600); // the countdown
  const cruz = await caja(p, '#cruz');
  const fuego = centro(await caja(p, '#fuego'));
  const arriba = { x: cruz.x + cruz.w / 2, y: cruz.y + cruz.h * 0.1, id: 1 };
  const abajo = { x: cruz.x + cruz.w / 2, y: cruz.y + cruz.h * 0.9, id: 1 };
  const dedoFuego = { ...fuego, id: 2 };
  // Fire held with the second finger while the first sweeps the ship up and down: the shots hit.
  let teclas = [];
  await p.evaluate(() => {
    window.teclasVistas = [];
    window.addEventListener('keydown', (e) => window.teclasVistas.push(e.code + (e.repeat ? '*' : '')));
  });
  await tocar(s, 'touchStart', [dedoFuego]);
  await tocar(s, 'touchStart', [dedoFuego, arriba]);
  const fin = Date.now() + 12000;
  for (let i = 0; Date.now() < fin; i++) {
    await tocar(s, 'touchMove', [dedoFuego, i % 2 ? abajo : arriba]);
    await pausa(1500);
  }
  await tocar(s, 'touchEnd', []);
  teclas = await p.evaluate(() => window.teclasVistas);
  const fuegos = teclas.filter((k) => k.startsWith('KeyD')).length;
  check(fuegos >= 20 && teclas.includes('ArrowUp') && teclas.includes('ArrowDown'),
    `two fingers at once: the pad's arrows and ${fuegos} shots from the held fire button`);
  // The ship is left alone to be hit, three times; then the name entry opens.
  const entrada = await esperarEstado(p, 'nombre', 150000);
  if (!check(entrada, 'the game by touch ends in the name entry')) { await p.close(); return; }
  await p.screenshot({ path: path.join(salida, 'tactil_nombre.png') });
  await tap(p, s, '#nombre');
  await s.send('Input.insertText', { text: 'ta' });
  await pausa(300);
  await s.send('Input.insertText', { text: 'x' });
  await pausa(300);
  await tap(p, s, '#caja-nombre button[data-tecla="Backspace"]');
  await pausa(300);
  await s.send('Input.insertText', { text: 'c!' });
  await pausa(300);
  const campo = await p.$eval('#nombre', (el) => el.value);
  await tap(p, s, '#caja-nombre button[data-tecla="Enter"]');
  check(await esperarEstado(p, 'espera', 15000), 'OK ends the name entry and the table comes back: field ' + JSON.stringify(campo));
  await pausa(300);
  await p.screenshot({ path: path.join(salida, 'tactil_tabla.png') });
  resultado.tablas.tactil = await p.evaluate(() => Array.from(FS.readFile('/puntos/maxi.pun')));
  resultado.lienzoTactil = await lienzoRgb(p);
  await p.close();
}

// A controller, faked as the browser would show one: Start begins a game, the pad moves the ship.
async function mandoFalso(navegador) {
  const p = await navegador.newPage();
  await p.setViewport({ width: 800, height: 600 });
  await p.evaluateOnNewDocument(sonda);
  await p.evaluateOnNewDocument(() => {
    const botones = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
    const pad = { id: 'Pad de prueba (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard',
      timestamp: 1, axes: [0, 0, 0, 0], buttons: botones };
    navigator.getGamepads = () => [pad, null, null, null];
    window.pulsarBoton = (n, abajo) => {
      botones[n] = { pressed: abajo, touched: abajo, value: abajo ? 1 : 0 };
      pad.timestamp++;
    };
    window.conectarPad = () => {
      const e = new Event('gamepadconnected');
      e.gamepad = pad;
      window.dispatchEvent(e);
    };
  });
  await p.goto(url);
  await p.waitForFunction(() => window.cuadros.length >= 4, { timeout: 30000 });
  await p.evaluate(() => window.conectarPad());
  await esperarEstado(p, 'espera', 10000);
  const antes = await p.evaluate(() => window.cuadros.length);
  await p.evaluate(() => window.pulsarBoton(9, true));
  await pausa(300);
  await p.evaluate(() => window.pulsarBoton(9, false));
  const empezo = await esperarEstado(p, 'juego', 5000);
  await pausa(5600);
  const ship = () => p.evaluate(() => Array.from(document.getElementById('canvas').getContext('2d').getImageData(10, 200, 48, 80).data));
  const quieto = await ship();
  await p.evaluate(() => window.pulsarBoton(13, true)); // the pad's down
  await pausa(600);
  await p.evaluate(() => { window.pulsarBoton(13, false); window.pulsarBoton(0, true); });
  await pausa(1000);
  await p.evaluate(() => window.pulsarBoton(0, false));
  const movido = await ship();
  const despues = await p.evaluate(() => window.cuadros.length);
  check(empezo && despues - antes > 40 && movido.join() !== quieto.join(),
    `a faked controller's Start begins a game and its pad moves the ship (${despues - antes} pictures)`);
  await p.close();
}

// Another page of the same address holding the scores' lock: the first save must ask for it and wait,
// neither storing its table nor showing the next screen, until that page lets go.
async function guardarConCerrojoAjeno(navegador, p, teclas) {
  const ajena = await navegador.newPage();
  await ajena.goto(url + 'manifest.json');
  await ajena.evaluate(() => new Promise((tomado) => {
    navigator.locks.request('vorn-puntos', () => {
      tomado();
      return new Promise((soltar) => { window.soltarCerrojo = soltar; });
    });
  }));
  // What the page last stored in the browser ('' before its first save).
  const guardadoEn = () => p.evaluate(() =>
    FS.analyzePath('/puntos/maxi.pun').exists ? Array.from(FS.readFile('/puntos/maxi.pun')).join() : '');
  const guardadoAntes = await guardadoEn();
  await p.bringToFront();
  for (const k of teclas) { await p.keyboard.press(k); await pausa(200); }
  const enTabla = await esperarEstado(p, 'tabla', 15000);
  const pide = await ajena.waitForFunction(async () => {
    const q = await navigator.locks.query();
    return q.pending.some((l) => l.name === 'vorn-puntos');
  }, { timeout: 15000, polling: 100 }).then(() => true, () => false);
  const mientras = [await estado(p), await guardadoEn()];
  check(enTabla && pide && mientras[0] === 'tabla' && mientras[1] === guardadoAntes,
    'a save waits for the scores\' lock another page holds: ' +
    JSON.stringify({ enTabla, pide, estado: mientras[0], guardado: mientras[1] !== guardadoAntes }));
  await ajena.evaluate(() => window.soltarCerrojo());
  const sigue = await esperarEstado(p, 'espera', 15000);
  const guardado = await guardadoEn();
  check(sigue && guardado !== guardadoAntes, 'let go, the waiting save stores its table and the table screen follows');
  await ajena.close();
}

// Two tabs of one browser, each with a new record: both in the stored table, which the tab that
// saved last shows. The first saves while a third page holds the lock.
async function dosPestanas(navegador) {
  const juegoHasta = async (p) => {
    await p.bringToFront();
    await esperarEstado(p, 'espera', 10000);
    await p.keyboard.press('Enter');
    await pausa(5600);
    for (let i = 0; i < 20; i++) {
      if (i % 4 === 0) await p.keyboard.press(i % 8 ? 'ArrowDown' : 'ArrowUp');
      await p.keyboard.press('d');
      await pausa(400);
    }
    return esperarEstado(p, 'nombre', 150000);
  };
  const a = await pagina(navegador, url, { width: 800, height: 600 });
  const b = await pagina(navegador, url, { width: 800, height: 600 });
  const enA = await juegoHasta(a);
  const enB = await juegoHasta(b);
  if (!check(enA && enB, 'both tabs reach the name entry')) return;
  await guardarConCerrojoAjeno(navegador, b, ['d', 'o', 's', 'Enter']);
  await a.bringToFront();
  for (const k of ['u', 'n', 'o', 'Enter']) { await a.keyboard.press(k); await pausa(200); }
  await esperarEstado(a, 'espera', 15000);
  await pausa(300);
  resultado.tablas.pestanaA = await a.evaluate(() => Array.from(FS.readFile('/puntos/maxi.pun')));
  resultado.tablas.pestanaAMemoria = await a.evaluate(() => Array.from(FS.readFile('/vorn/maxi.pun')));
  await a.screenshot({ path: path.join(salida, 'pestanas_a.png') });
  await a.close();
  await b.close();
  // What a new tab finds.
  const c = await pagina(navegador, url, { width: 800, height: 600 });
  resultado.tablas.nueva = await c.evaluate(() => Array.from(FS.readFile('/puntos/maxi.pun')));
  await c.close();
}

// The page's sound switch, off: from the next start the program finds "sonido=no" in its
// settings file; on again, no file.
async function sonido(navegador) {
  const p = await pagina(navegador, url, { width: 800, height: 600 });
  const ajustes = () => p.evaluate(() => {
    const r = '/home/web_user/.config/vorn/ajustes.txt';
    return FS.analyzePath(r).exists ? new TextDecoder().decode(FS.readFile(r)) : null;
  });
  const antes = await ajustes();
  await p.click('#teclas .sonido');
  const rotulo = await p.$eval('#teclas .sonido', (b) => b.textContent);
  await p.reload();
  await p.waitForFunction(() => window.cuadros.length >= 1, { timeout: 30000 });
  const apagado = await ajustes();
  await p.click('#teclas .sonido');
  await p.reload();
  await p.waitForFunction(() => window.cuadros.length >= 1, { timeout: 30000 });
  const encendido = await ajustes();
  check(antes === null && apagado === 'sonido=no\n' && encendido === null && /off/.test(rotulo),
    'the sound switch reaches the program as its settings file: ' + JSON.stringify([antes, rotulo, apagado, encendido]));
  await p.close();
}

// After one visit, the page starts and plays with the network cut off.
async function sinRed(navegador) {
  const p = await pagina(navegador, url, { width: 800, height: 600 });
  await p.evaluate(() => navigator.serviceWorker.ready);
  await pausa(500);
  await p.setOfflineMode(true);
  await p.reload();
  const ok = await p.waitForFunction(() => window.cuadros.length >= 4, { timeout: 30000 }).then(() => true, () => false);
  await esperarEstado(p, 'espera', 10000);
  await p.keyboard.press('Enter');
  await pausa(2500);
  const n = await p.evaluate(() => window.cuadros.length);
  check(ok && n >= 8 && (await estado(p)) === 'juego', `offline, the reloaded page draws its table and starts a game (${n} pictures)`);
  await p.screenshot({ path: path.join(salida, 'sin_red.png') });
  await p.setOfflineMode(false);
  await p.close();
}

// A new build on the server: the next visit runs it whole, and only its cache is left.
async function nuevaVersion(navegador) {
  const marcas = () => p.evaluate(() => [document.querySelector('meta[name="vorn-prueba"]') ?
    document.querySelector('meta[name="vorn-prueba"]').content : null, window.vornPruebaJs || null]);
  let p = await pagina(navegador, urlNueva, { width: 800, height: 600 });
  await p.evaluate(() => navigator.serviceWorker.ready);
  await pausa(500);
  const primera = await marcas();
  await p.close();
  fs.writeFileSync(path.join(salida, 'cambiar'), '1');
  for (let i = 0; i < 100 && !fs.existsSync(path.join(salida, 'cambiado')); i++) await pausa(100);
  p = await navegador.newPage();
  await p.setViewport({ width: 800, height: 600 });
  await p.evaluateOnNewDocument(sonda);
  const pedidos = [];
  p.on('request', (r) => pedidos.push(r.url().split('/').pop()));
  await p.goto(urlNueva);
  await p.waitForFunction(() => document.querySelector('meta[name="vorn-prueba"]') &&
    document.querySelector('meta[name="vorn-prueba"]').content === 'B' && window.cuadros && window.cuadros.length >= 4,
  { timeout: 30000 }).catch(() => {});
  const segunda = await marcas();
  const caches = await p.evaluate(() => caches.keys());
  check(primera.join() === 'A,A' && segunda.join() === 'B,B' && caches.length === 1,
    `a new build replaces the old one whole on the next visit: first ${primera}, then ${segunda}, caches ${caches}`);
  await p.setOfflineMode(true);
  await p.reload();
  await p.waitForFunction(() => window.cuadros.length >= 4, { timeout: 30000 }).catch(() => {});
  const tercera = await marcas();
  check(tercera.join() === 'B,B', `offline afterwards, the new build: ${tercera}`);
  await p.close();
}

(async () => {
  fs.mkdirSync(salida, { recursive: true });
  const navegador = await abrir(perfil);
  const otro = await abrir(perfil + '-2');
  try {
    // The touch game and the two tabs take longest: they run beside the rest, in another browser.
    await Promise.all([
      (async () => { await partidaTactil(otro); await dosPestanas(otro); })(),
      (async () => { await disposiciones(navegador); await mandoFalso(navegador); await sonido(navegador); await opcionesTactiles(navegador); await sinRed(navegador); await nuevaVersion(navegador); })()
    ]);
  } catch (e) {
    check(false, 'the browser script ran to its end: ' + (e.stack || e));
  } finally {
    fs.writeFileSync(path.join(salida, 'dispositivos.json'), JSON.stringify(resultado));
    await navegador.close();
    await otro.close();
  }
})();
