// sw.js - the page's service worker: this build's files kept by the browser, so that the game starts without a network.
// SPDX-License-Identifier: MIT
//
// tools/package_web.sh writes the build's content hash into the name below: each build has a cache
// of its own, filled whole before the worker takes over, and the only one it ever answers from.
'use strict';
const CACHE = 'vorn-@HASH@';
const ARCHIVOS = ['index.html', 'vorn.js', 'vorn.wasm', 'vorn.data', 'manifest.json',
  'icon-64.png', 'icon-192.png', 'icon-512.png'];

// Straight from the server, past the browser's own cache, so that the set is one build's.
self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(ARCHIVOS.map((a) => new Request(a, { cache: 'reload' })))));
});

// The page asks for the new build once it is whole and nothing of the old one is loading.
self.addEventListener('message', (e) => {
  if (e.data === 'activar') self.skipWaiting();
});

// The other builds' caches go once this one is in charge.
self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((nombres) => Promise.all(nombres.filter((n) => n.startsWith('vorn-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (e.request.method !== 'GET' || url.origin !== location.origin) return;
  const dentro = url.pathname.startsWith(new URL('./', location).pathname);
  if (!dentro) return;
  let nombre = url.pathname.slice(new URL('./', location).pathname.length);
  if (e.request.mode === 'navigate' && (nombre === '' || nombre === 'index.html')) nombre = 'index.html';
  if (!ARCHIVOS.includes(nombre)) return;
  e.respondWith(caches.open(CACHE).then((c) => c.match(nombre)).then((r) => r || fetch(e.request)));
});
