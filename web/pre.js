// pre.js - the page's start-up around the game: the saved table and settings, the working folder, focus and pacing.
// SPDX-License-Identifier: MIT

// The data files are preloaded into /vorn, the program's working folder. The high-score file
// lasts in the browser's IndexedDB, mounted as /puntos; it is brought into /vorn before the
// program starts (the start waits for it), and a save sends it back (game/web.cpp).
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  FS.mkdirTree('/vorn');
  FS.mkdir('/puntos');
  FS.mount(IDBFS, {}, '/puntos');
  FS.chdir('/vorn');
  addRunDependency('vorn-puntos');
  FS.syncfs(true, function (error) {
    if (error) {
      console.warn('vorn: the saved scores could not be read', error);
    } else if (FS.analyzePath('/puntos/maxi.pun').exists) {
      Module['vornPuntosVistos'] = FS.readFile('/puntos/maxi.pun');
      FS.writeFile('/vorn/maxi.pun', Module['vornPuntosVistos']);
    }
    removeRunDependency('vorn-puntos');
  });
  // The settings file the options screen last wrote, kept by the browser one character a byte
  // (game/web.cpp), is written back where the program looks for it on Linux (the runtime's home is
  // /home/web_user). Over it go the page's own controls of the same keys: its sound switch (which
  // the options screen also sets, so the later of the two counts) and the score board the player
  // chose on the page, or none. Without a kept file the page writes only what those two say.
  try {
    var ajustes = localStorage.getItem('vorn-ajustes') || '';
    var sonido = localStorage.getItem('vorn-sonido');
    if (sonido === 'no' || (sonido === 'si' && lineaDe(ajustes, 'sonido') >= 0)) {
      ajustes = ponerAjuste(ajustes, 'sonido', sonido);
    }
    var tablero = localStorage.getItem('vorn-tablero');
    ajustes = ponerAjuste(ajustes, 'tablero', tablero ? unescape(encodeURIComponent(tablero)) : null);
    if (ajustes) {
      var bytes = new Uint8Array(ajustes.length);
      for (var i = 0; i < ajustes.length; i++) bytes[i] = ajustes.charCodeAt(i) & 255;
      FS.mkdirTree('/home/web_user/.config/vorn');
      FS.writeFile('/home/web_user/.config/vorn/ajustes.txt', bytes);
    }
  } catch (e) {
    console.warn('vorn: the settings could not be read', e);
  }
  // No browser turn after every present: the game's own waits give it one (game/web.cpp).
  ENV['SDL_EMSCRIPTEN_ASYNCIFY'] = '0';
});

// A settings file's key=value lines as the program reads them: the key before the first '=', blanks
// around it ignored; blank lines and # comments have none. The last line of a key is the one that
// counts, so that one takes a new value; a key the file lacks is added at its end; null takes every
// line of the key away. The text is the file's bytes, one character each.
function claveAjuste(linea) {
  var l = linea.replace(/^[ \t]+/, '');
  var igual = l.indexOf('=');
  if (l === '' || l[0] === '#' || igual < 0) return null;
  return l.slice(0, igual).replace(/[ \t]+$/, '');
}
function lineaDe(texto, clave) {
  var lineas = texto.split('\n'), ultima = -1;
  for (var i = 0; i < lineas.length; i++) if (claveAjuste(lineas[i]) === clave) ultima = i;
  return ultima;
}
function ponerAjuste(texto, clave, valor) {
  var lineas = texto.split('\n');
  if (valor === null) {
    return lineas.filter(function (l) { return claveAjuste(l) !== clave; }).join('\n');
  }
  var i = lineaDe(texto, clave);
  if (i >= 0) {
    lineas[i] = clave + '=' + valor + (/\r$/.test(lineas[i]) ? '\r' : '');
    return lineas.join('\n');
  }
  return texto + (texto && texto[texto.length - 1] !== '\n' ? '\n' : '') + clave + '=' + valor + '\n';
}

// A hidden tab does not always lose the window's focus (a minimised window, another tab opened
// by a script): tell SDL it did, as the window's own blur would, so the game pauses.
document.addEventListener('visibilitychange', function () {
  if (document.hidden) {
    window.dispatchEvent(new FocusEvent('blur'));
  } else if (document.hasFocus()) {
    window.dispatchEvent(new FocusEvent('focus'));
  }
});

// The browser reads its controllers 60 times a second, on a thread of its own, for as long as the
// page listens for a controller's arrival or departure (or has asked for their state and not yet
// let go of its last such listener); a controller shows itself only through that reading, at the
// first button pressed on it. So SDL's two listeners are held here and put on the window for a
// short look every second, and kept there while a controller is connected, for its buttons and
// its departure: without a controller the browser's reading sleeps nine tenths of the time.
(function () {
  var TIPOS = ['gamepadconnected', 'gamepaddisconnected'];
  var MIRAR_CADA_MS = 1000, MIRAR_MS = 100;
  var poner = window.addEventListener, quitar = window.removeEventListener;
  var oyentes = []; // [type, listener, capture] as SDL gave them
  var puestos = false;
  function oyente(tipo, f, opciones) {
    return [tipo, f, typeof opciones === 'object' && opciones !== null ? !!opciones.capture : !!opciones];
  }
  function mismo(a, b) {
    return a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
  }
  function colgar(si) {
    if (si === puestos) return;
    puestos = si;
    oyentes.forEach(function (o) { (si ? poner : quitar).call(window, o[0], o[1], o[2]); });
  }
  function hayMando() {
    var lista = [];
    try {
      lista = navigator.getGamepads ? navigator.getGamepads() : [];
    } catch (e) { /* not allowed here: no controller to keep listening for */ }
    for (var i = 0; lista && i < lista.length; i++) {
      if (lista[i] && lista[i].connected) return true;
    }
    return false;
  }
  window.addEventListener = function (tipo, f, opciones) {
    if (TIPOS.indexOf(tipo) < 0) return poner.apply(this, arguments);
    var o = oyente(tipo, f, opciones);
    if (oyentes.some(function (x) { return mismo(x, o); })) return;
    oyentes.push(o);
    if (puestos) poner.call(window, o[0], o[1], o[2]);
  };
  window.removeEventListener = function (tipo, f, opciones) {
    if (TIPOS.indexOf(tipo) < 0) return quitar.apply(this, arguments);
    var o = oyente(tipo, f, opciones);
    oyentes = oyentes.filter(function (x) { return !mismo(x, o); });
    quitar.call(window, o[0], o[1], o[2]);
  };
  setInterval(function () {
    if (oyentes.length === 0) return;
    if (puestos) {
      colgar(hayMando());
      return;
    }
    colgar(true);
    setTimeout(function () { colgar(hayMando()); }, MIRAR_MS);
  }, MIRAR_CADA_MS);
})();
