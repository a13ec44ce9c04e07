// The hosted page's service worker: keeps the whole site on the first visit,
// so that it plays offline, and answers from what it keeps. Its cache is
// named after the build, so a new build is fetched when the browser finds a
// new worker (at each start), played from the next start on, and the old
// one dropped.
var CACHE = 'flammikorn-@CACHE_VERSION@';
var FILES = [@SITE_FILES@];
// The page is kept once, under "./", for each name it has on the site.
var PAGE_NAMES = ['', 'index.html', 'flammikorn.html'];
// The page carries the game inside, so that a first visit gets it in one
// stream. The kept page fetches it instead as two files of its own, which
// the browser keeps compiled beside the cache: the script when it is put
// there, the WebAssembly after its first runs.
var GAME = { start: '<!--flammikorn-game-->', end: '<!--/flammikorn-game-->', script: 'flammikorn.js',
             wasm: 'flammikorn.wasm' };
var GAME_FILES = "<script>var flammikornWasmFile = fetch('" + GAME.wasm + "');</script>" +
                 '<script src="' + GAME.script + '"></script>';
var ESCAPES = { n: '\n', r: '\r' };

// The WebAssembly's bytes from the page's scripts of them (inline_wasm.py).
function wasmBytes(scripts) {
  var pieces = [];
  var call = /flammikornWasm\("((?:[^"\\]|\\.)*)", (\d+), (?:true|false)\);/g;
  for (var found = call.exec(scripts); found; found = call.exec(scripts)) {
    var text = found[1].replace(/\\(?:x([0-9a-fA-F]{2})|(.))/g, function (all, hex, other) {
      return hex ? String.fromCharCode(parseInt(hex, 16)) : ESCAPES[other] || other;
    });
    var shift = Number(found[2]);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) - shift;
    pieces.push(bytes);
  }
  return new Blob(pieces);
}

// The page as fetched, kept as the page that fetches the game's two files,
// and those files.
function keepPage(cache, response) {
  return response.text().then(function (page) {
    var start = page.indexOf(GAME.start), end = page.lastIndexOf(GAME.end);
    var kept = [];
    if (start >= 0 && end > start) {
      var game = page.slice(start + GAME.start.length, end);
      var open = game.indexOf('<script>') + '<script>'.length, close = game.indexOf('</script>', open);
      kept.push(cache.put(GAME.script, new Response(game.slice(open, close), {
        headers: { 'Content-Type': 'text/javascript; charset=utf-8' } })));
      kept.push(cache.put(GAME.wasm, new Response(wasmBytes(game.slice(close)), {
        headers: { 'Content-Type': 'application/wasm' } })));
      page = page.slice(0, start) + GAME_FILES + page.slice(end + GAME.end.length);
    }
    kept.push(cache.put('./', new Response(page, { headers: { 'Content-Type': 'text/html; charset=utf-8' } })));
    return Promise.all(kept);
  });
}

// The kept files come straight from the cache, without starting this worker.
function route(event) {
  if (!event.addRoutes) return Promise.resolve();
  var names = [''].concat(FILES, [GAME.script, GAME.wasm]);
  return event.addRoutes(names.map(function (name) {
    return { condition: { urlPattern: { pathname: new URL(name, self.registration.scope).pathname } },
             source: { cacheName: CACHE } };
  })).catch(function () {});
}

self.addEventListener('install', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    // A first visit takes what the browser has just loaded (its HTTP cache),
    // so that each file comes once; an update goes past that cache, which an
    // ordinary host lets keep the old build for minutes or days.
    var update = names.some(function (name) {
      return name !== CACHE && name.indexOf('flammikorn-') === 0;
    });
    var mode = { cache: update ? 'reload' : 'default' };
    return caches.open(CACHE).then(function (cache) {
      return Promise.all([
        cache.addAll(FILES.map(function (name) {
          return new Request(name, mode);
        })),
        fetch(new Request('./', mode)).then(function (response) {
          if (!response.ok) throw new TypeError('the page: ' + response.status);
          return keepPage(cache, response);
        }),
        route(event),
      ]);
    });
  }).then(function () {
    return self.skipWaiting();
  }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name !== CACHE && name.indexOf('flammikorn-') === 0;
    }).map(function (name) {
      return caches.delete(name);
    }));
  }).then(function () {
    return self.clients.claim();
  }));
});

self.addEventListener('fetch', function (event) {
  if (event.request.method !== 'GET') return;
  var url = new URL(event.request.url);
  var scope = new URL(self.registration.scope);
  var name = url.pathname.indexOf(scope.pathname) === 0 ? url.pathname.slice(scope.pathname.length) : null;
  var asked = PAGE_NAMES.indexOf(name) >= 0 ? new Request(scope.href) : event.request;
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(asked, { ignoreSearch: true }).then(function (kept) {
      return kept || fetch(event.request);
    });
  }));
});
