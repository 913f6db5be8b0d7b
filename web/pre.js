// pre.js - the page's start-up around the game: the saved table, the working folder, focus and pacing.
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
  // The page's sound switch, kept by the browser, reaches the program as its settings file, where
  // the program looks for it on Linux (the runtime's home is /home/web_user).
  // So does the score board the player chose on the page.
  try {
    var ajustes = '';
    if (localStorage.getItem('vorn-sonido') === 'no') ajustes += 'sonido=no\n';
    var tablero = localStorage.getItem('vorn-tablero');
    if (tablero) ajustes += 'tablero=' + tablero + '\n';
    if (ajustes) {
      FS.mkdirTree('/home/web_user/.config/vorn');
      FS.writeFile('/home/web_user/.config/vorn/ajustes.txt', ajustes);
    }
  } catch (e) {
    console.warn('vorn: the sound setting could not be read', e);
  }
  // No browser turn after every present: the game's own waits give it one (game/web.cpp).
  ENV['SDL_EMSCRIPTEN_ASYNCIFY'] = '0';
});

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
