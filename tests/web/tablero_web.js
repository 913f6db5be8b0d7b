// tablero_web.js - the page served by the score board: the board switched on, the name set in the options, a game played to its end and sent, a board's replay watched.
// SPDX-License-Identifier: MIT
// Usage: node tablero_web.js PAGE_URL OUT_DIR   (PAGE_URL the board's /jugar/)
// Writes OUT_DIR/web_linea.rgb (the canvas once the board's line is there) and OUT_DIR/web.json
// (the checks and the link the page shows to the board).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pausa, registro, abrir, lienzoRgb } = require('./comun');

const [pagina, salida] = process.argv.slice(2);
const resultado = { checks: [] };
const check = registro(resultado);

async function estado(p) {
  return p.evaluate(() => document.body.dataset.estado);
}

async function esperarEstado(p, quiero, ms) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    if ((await estado(p)) === quiero) return true;
    await pausa(100);
  }
  return false;
}

// Pixels of the board line's colour between the table and the hints.
async function lineaTablero(p) {
  return p.evaluate(() => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(0, 300, 640, 52).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 0 && d[i + 1] === 255 && d[i + 2] === 255) n++;
    return n;
  });
}

(async () => {
  const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-tablero-web-'));
  const navegador = await abrir(perfil);
  try {
    const p = await navegador.newPage();
    const errores = [];
    p.on('console', (m) => { if (m.type() === 'error') errores.push(m.text()); });
    await p.goto(pagina);
    await p.waitForSelector('#enviar:not([hidden])', { timeout: 30000 });
    check(await p.$eval('#tablero', (a) => a.hidden), 'no link to a board before one is set');
    check((await p.$eval('#enviar', (b) => b.textContent)) === 'board: off', 'the board is off at first');
    await p.click('#enviar');
    await p.reload();
    check(await esperarEstado(p, 'espera', 60000), 'the program waits for a key after the reload');
    const enlace = await p.$eval('#tablero', (a) => (a.hidden ? '' : a.href));
    resultado.enlace = enlace;

    // With the board on, the options have the name's row (the page has no window's scale, and its
    // board switch is its own): its box opens the field for the phone's keyboard, holding the name.
    const campo = () => p.$eval('#nombre', (n) => n.value);
    const ajustes = () => p.evaluate(() => localStorage.getItem('vorn-ajustes') || '');
    await pausa(500);
    await p.keyboard.press('F2');
    check(await esperarEstado(p, 'opciones', 5000), 'F2 opens the options');
    for (const k of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowRight']) {
      await p.keyboard.press(k);
      await pausa(250);
    }
    const abierto = await esperarEstado(p, 'nombre', 5000);
    check(abierto && (await campo()) === '', 'the name row opens the field, empty with no name yet');
    await p.type('#nombre', 'zoe');
    await p.keyboard.press('Enter');
    check(await esperarEstado(p, 'opciones', 5000), 'Enter in the field goes back to the options');
    check(/(^|\n)nombre=ZOE\n/.test(await ajustes()), 'the name kept: ' + JSON.stringify(await ajustes()));
    await p.keyboard.press('ArrowRight');
    check(await esperarEstado(p, 'nombre', 5000) && (await campo()) === 'ZOE', 'opened again, the field holds ZOE');
    await p.focus('#nombre');
    await p.keyboard.press('Backspace');
    await p.type('#nombre', 'y');
    await p.keyboard.press('Enter');
    check(await esperarEstado(p, 'opciones', 5000), 'back in the options');
    check(/(^|\n)nombre=ZOY\n/.test(await ajustes()), 'the name edited in the field: ' + JSON.stringify(await ajustes()));
    await p.screenshot({ path: path.join(salida, 'web_opciones_nombre.png') });
    await p.keyboard.press('Escape');
    check(await esperarEstado(p, 'espera', 5000), 'Escape goes back to the table');
    await pausa(500);
    await p.keyboard.press('Enter');
    check(await esperarEstado(p, 'juego', 10000), 'a game starts');
    // Left to itself to its end; then the table, where the line comes once the board has answered.
    check(await esperarEstado(p, 'espera', 200000), 'the game ends and the key wait is back');
    const fin = Date.now() + 20000;
    let n = 0;
    while ((n = await lineaTablero(p)) === 0 && Date.now() < fin) await pausa(200);
    check(n > 0, 'the board line on the table screen');
    fs.writeFileSync(path.join(salida, 'web_linea.rgb'), Buffer.from(await lienzoRgb(p), 'base64'));
    await p.screenshot({ path: path.join(salida, 'web_tablero.png') });
    check(errores.length === 0, 'no errors on the console: ' + errores.join(' | '));

    // An entry of the board watched from the board's own link.
    const q = await navegador.newPage();
    await q.goto(new URL('?repeticion=/api/v1/partidas/1/repeticion', pagina).href);
    await pausa(9000);
    const colores = await q.evaluate(() => {
      const d = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 480).data;
      const vistos = new Set();
      for (let i = 0; i < d.length; i += 4) vistos.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      return vistos.size;
    });
    check(colores > 100, 'the board entry plays in the page (' + colores + ' colours on the canvas)');

    // A second game the board refuses (its submission answered 422 here): the line says so, the game
    // is set aside in the storage with the reason, said on the console, and nothing waits to go.
    await p.setRequestInterception(true);
    let envios = 0;
    p.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/v1/partidas') {
        envios++;
        r.respond({ status: 422, contentType: 'application/json', body: '{"error":"no_coincide","motivo":"score 7"}' });
      } else {
        r.continue();
      }
    });
    const antes = errores.length;
    await p.keyboard.press('Enter');
    check(await esperarEstado(p, 'juego', 10000), 'a second game starts');
    check(await esperarEstado(p, 'espera', 200000), 'the second game ends');
    const fin2 = Date.now() + 20000;
    while ((await lineaTablero(p)) === 0 && Date.now() < fin2) await pausa(200);
    fs.writeFileSync(path.join(salida, 'web_rechazada.rgb'), Buffer.from(await lienzoRgb(p), 'base64'));
    const guardado = await p.evaluate(() => [localStorage.getItem('vorn-rechazadas'), localStorage.getItem('vorn-pendientes')]);
    const aparte = JSON.parse(guardado[0] || '[]');
    check(aparte.length === 1 && aparte[0].http === 422 && aparte[0].motivo === 'score 7' && aparte[0].d.length > 0,
      'the refused game kept aside with its reason: ' + guardado[0]);
    check(JSON.parse(guardado[1] || '[]').length === 0, 'nothing left waiting: ' + guardado[1]);
    // The browser says the failed request on its own too: only the page's own lines counted.
    const dichos = errores.slice(antes).filter((t) => t.startsWith('vorn:'));
    check(dichos.length === 1 && dichos[0].includes('(422): score 7') && dichos[0].includes('kept aside'),
      'the refusal said once on the console: ' + dichos.join(' | '));
    // Never sent again: a reload sends nothing.
    await p.reload();
    check(await esperarEstado(p, 'espera', 60000), 'the program waits for a key after the second reload');
    await pausa(2000);
    check(envios === 1, 'the refused game sent once (' + envios + ' submissions)');
  } catch (e) {
    check(false, 'the page could not be driven: ' + e.message);
  } finally {
    await navegador.close();
    fs.rmSync(perfil, { recursive: true, force: true });
    fs.writeFileSync(path.join(salida, 'web.json'), JSON.stringify(resultado));
  }
})();
