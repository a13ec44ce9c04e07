// The hosted page's service worker: keeps the whole site on the first visit,
// so that it plays offline, and answers from what it keeps. Its cache is
// named after the build, so a new build is fetched when the browser finds a
// new worker (at each start), played from the next start on, and the old
// one dropped.
var CACHE = 'flammikorn-@CACHE_VERSION@';
var FILES = [@SITE_FILES@];
// The page is kept once, under "./", for each name it has on the site.
var PAGE_NAMES = ['', 'index.html', 'flammikorn.html'];

self.addEventListener('install', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    // A first visit takes what the browser has just loaded (its HTTP cache),
    // so that each file comes once; an update goes past that cache, which an
    // ordinary host lets keep the old build for minutes or days.
    var update = names.some(function (name) {
      return name !== CACHE && name.indexOf('flammikorn-') === 0;
    });
    return caches.open(CACHE).then(function (cache) {
      return cache.addAll(FILES.map(function (name) {
        return new Request(name, { cache: update ? 'reload' : 'default' });
      }));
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
