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
