// The page around the game: it shows the console's picture, feeds it keys and
// hands its tones to the speaker (web_audio.js). Runs before the game starts
// (--pre-js, after the page's other parts), in the scope of the compiled game,
// so Module and HEAPU8 are at hand.
var FlammikornPage = (function () {
  var WIDTH = 640, HEIGHT = 350;
  var BLINK_MS = 267; // 16 frames of the EGA's 60 Hz: on, then off
  var DOUBLE_TAP_MS = 350;
  var MOD = { shift: 1, ctrl: 2, alt: 4, meta: 8, altGraph: 16 };
  var GAME_CHARACTERS = 'jneqidJNEQID0123456789';

  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d', { alpha: false });
  var status = document.getElementById('status');
  var panel = document.getElementById('panel');
  var line = document.getElementById('line');
  var restart = document.getElementById('restart');
  var hint = document.getElementById('hint');
  var source = document.createElement('canvas');
  source.width = WIDTH;
  source.height = HEIGHT;
  var sourceContext = source.getContext('2d');

  var page = {
    frameRequested: false,
    shown: false,
    blinkOn: true,
    blinkTimer: null,
    resume: null,
    resumeTimer: null,
    ended: false,
    place: { x: 0, y: 0, w: 1, h: 1 }, // the canvas in CSS px
    lastTap: -1e9,
    lastPointer: 'mouse',
    laidOutFor: '',
    ready: false, // the game's functions can be called
    spare: null, // upright, the space below the keys: the prompt's row
    lineText: '',
    keysTaken: -1,
    seat: 1, // this page's seat in a network game: 1 host, 2 guest, 0 watching
    network: false,
    underWay: false, // a game is under way: past the menu, not ended
    wakeLock: null,
  };

  // --- waiting -------------------------------------------------------------
  function resumeGame() {
    if (!page.resume) return;
    clearTimeout(page.resumeTimer);
    var wakeUp = page.resume;
    page.resume = null;
    wakeUp();
  }
  page.sleep = function (ms, wakeUp) {
    page.resume = wakeUp;
    if (ms >= 0) page.resumeTimer = setTimeout(resumeGame, ms);
  };
  // Called from inside the game's code: it resumes once that has returned.
  page.wake = function () {
    if (page.resume) Promise.resolve().then(resumeGame);
  };

  // --- picture -------------------------------------------------------------
  // The monitor's 4:3 shape, centred in the picture's place, on whole device
  // pixels. The canvas holds the picture enlarged by whole pixels (crisp, rows
  // all equal), and the browser reduces it smoothly to that size as it
  // composes the page, which costs the page's own thread nothing.
  function placeCanvas() {
    var ratio = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(page.place.w * ratio));
    var h = Math.max(1, Math.round(page.place.h * ratio));
    var tw = w, th = Math.floor(w * 3 / 4);
    if (th > h) {
      th = h;
      tw = Math.floor(h * 4 / 3);
    }
    var kx = Math.max(1, Math.ceil(tw / WIDTH)), ky = Math.max(1, Math.ceil(th / HEIGHT));
    if (canvas.width !== WIDTH * kx || canvas.height !== HEIGHT * ky) {
      canvas.width = WIDTH * kx;
      canvas.height = HEIGHT * ky;
    }
    var s = canvas.style;
    s.left = page.place.x + Math.floor((w - tw) / 2) / ratio + 'px';
    s.top = page.place.y + Math.floor((h - th) / 2) / ratio + 'px';
    s.width = tw / ratio + 'px';
    s.height = th / ratio + 'px';
  }
  function present() {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  function frame() {
    page.frameRequested = false;
    // A frame may get its size after the page has started, without a resize
    // event; where a ResizeObserver sees to that, the window's size is not
    // read here, which on a phone lays the page out first.
    if (!window.ResizeObserver && page.laidOutFor !== window.innerWidth + 'x' + window.innerHeight) layout();
    var first = !page.shown;
    if (first) {
      page.shown = true;
      if (window.performance && performance.mark) performance.mark('flammikorn-first-frame');
    }
    var pixels = Module['_web_render_frame'](page.blinkOn ? 1 : 0);
    var view = new Uint8ClampedArray(HEAPU8.buffer, pixels, WIDTH * HEIGHT * 4);
    sourceContext.putImageData(new ImageData(view, WIDTH, HEIGHT), 0, 0);
    present();
    // The first picture is shown before the on-screen keys, the text for
    // screen readers and the keys' guide change the page, which would lay it
    // out again first, and before the site's worker starts (flammikorn-shown).
    if (first) {
      setTimeout(function () {
        FlammikornTouchKeys.reveal();
        follow(UTF8ToString(Module['_web_screen_text']()));
        window.dispatchEvent(new Event('flammikorn-shown'));
      }, 0);
    } else {
      follow(UTF8ToString(Module['_web_screen_text']()));
    }
    if (Module['_web_has_blinking_text']()) {
      if (page.blinkTimer === null) {
        page.blinkTimer = setTimeout(function () {
          page.blinkTimer = null;
          page.blinkOn = !page.blinkOn;
          page.requestFrame();
        }, BLINK_MS);
      }
    } else if (page.blinkTimer !== null) {
      clearTimeout(page.blinkTimer);
      page.blinkTimer = null;
      page.blinkOn = true;
    }
  }
  function follow(text) {
    FlammikornText.update(text);
    followPrompt(text);
  }
  page.requestFrame = function () {
    if (page.frameRequested) return;
    page.frameRequested = true;
    requestAnimationFrame(frame);
  };
  // The canvas and the on-screen keys (if any) share the window.
  function panelHeight(width) {
    var shown = Array.prototype.some.call(panel.children, function (c) {
      return !c.hidden && (c.tagName === 'BUTTON' || c.textContent !== '');
    });
    panel.hidden = !shown;
    if (!shown) return 0;
    panel.style.width = width + 'px';
    return Math.ceil(panel.getBoundingClientRect().height);
  }
  function layout() {
    var W = window.innerWidth, H = window.innerHeight;
    page.laidOutFor = W + 'x' + H;
    // The bar's height at the width it will get: the picture's lying, the window's else.
    var bar = panelHeight(W);
    var places = FlammikornTouchKeys.layout(W, H, bar);
    if (bar > 0 && places.bar.w !== W) {
      bar = panelHeight(places.bar.w);
      places = FlammikornTouchKeys.layout(W, H, bar);
    }
    var place = places.picture;
    page.place = place;
    var b = panel.style;
    b.left = places.bar.x + 'px';
    b.top = places.bar.y + 'px';
    b.width = places.bar.w + 'px';
    b.bottom = 'auto';
    page.spare = places.spare && places.spare.h >= 24 ? places.spare : null;
    showLine();
    placeCanvas();
    hint.style.top = place.y + Math.floor(place.h / 2) + 'px';
    if (page.shown) present();
  }
  window.addEventListener('resize', layout);
  window.addEventListener('orientationchange', layout);
  if (window.ResizeObserver) {
    new ResizeObserver(function () {
      if (page.laidOutFor !== window.innerWidth + 'x' + window.innerHeight) layout();
    }).observe(document.documentElement);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }
  document.addEventListener('pointerdown', function (e) {
    page.lastPointer = e.pointerType;
  }, true);
  // A long press of a finger opens no menu; a mouse keeps the browser's.
  document.addEventListener('contextmenu', function (e) {
    if (page.lastPointer !== 'mouse') e.preventDefault();
  });
  // A double click, or a double tap on the picture or the black around it (a
  // touch screen sends no double click once zooming by double tap is off).
  document.addEventListener('dblclick', function (e) {
    if (page.lastPointer === 'mouse' && !onKeys(e)) toggleFullscreen();
  });
  document.addEventListener('pointerup', function (e) {
    if (e.pointerType === 'mouse' || onKeys(e)) return;
    if (page.ready) FlammikornAudio.start();
    if (e.timeStamp - page.lastTap < DOUBLE_TAP_MS) {
      page.lastTap = -1e9;
      toggleFullscreen();
    } else {
      page.lastTap = e.timeStamp;
    }
  });

  // --- keys ----------------------------------------------------------------
  function modifiers(e) {
    return (e.shiftKey ? MOD.shift : 0) | (e.ctrlKey ? MOD.ctrl : 0) | (e.altKey ? MOD.alt : 0) |
      (e.metaKey ? MOD.meta : 0) | (e.getModifierState && e.getModifierState('AltGraph') ? MOD.altGraph : 0);
  }
  function writeKey(key, code) {
    var buffer = Module['_web_key_buffer']();
    stringToUTF8(key, buffer, 64);
    stringToUTF8(code, buffer + 64, 64);
  }
  // The keys the game gives a meaning: only their default is prevented, so
  // that every other key (Ctrl+L, Tab, Esc, F6 ...) still does what the
  // browser does with it, though the console sees it as well.
  function gameKey(e) {
    var key = e.key || '';
    if (key === 'Enter' && e.altKey) return true; // full screen
    if (e.ctrlKey || e.altKey || e.metaKey) return false;
    if (key === 'F1' || key === ' ' || key === 'Enter') return true; // Shift+F1 too
    if (key.length === 1 && GAME_CHARACTERS.indexOf(key) >= 0) return true;
    return /^Numpad[0-9]$/.test(e.code || '');
  }
  // Enter or Space on a focused button (an on-screen key reached with Tab,
  // the bar's) presses that button, as on any page.
  function forButton(e) {
    return (e.key === 'Enter' || e.key === ' ') && e.target && e.target.tagName === 'BUTTON';
  }
  window.addEventListener('keydown', function (e) {
    if (page.ended || !page.ready || e.isComposing || forButton(e)) return;
    FlammikornAudio.start();
    if (gameKey(e)) e.preventDefault();
    if (e.key === 'Enter' && e.altKey) {
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.repeat) return; // the game repeats a held key at the PC's own rate
    writeKey(e.key, e.code);
    Module['_web_key_down'](modifiers(e));
  });
  window.addEventListener('keyup', function (e) {
    if (page.ended || !page.ready || forButton(e)) return;
    writeKey(e.key, e.code);
    Module['_web_key_up']();
    if (gameKey(e)) e.preventDefault(); // no other focused element takes Space as a click
  });
  window.addEventListener('blur', function () {
    if (!page.ended && page.ready) Module['_web_focus_lost']();
  });
  // An on-screen key: a press and release of the keyboard's key.
  function tapKey(key, code) {
    if (page.ended || !page.ready) return;
    FlammikornAudio.start();
    writeKey(key, code);
    Module['_web_key_down'](0);
    Module['_web_key_up']();
  }

  // --- focus ---------------------------------------------------------------
  // In a frame the page plays only once it has the focus: say so over the picture.
  function showFocus() {
    hint.hidden = page.ended || document.hasFocus();
  }
  // A click or tap anywhere but on a key gives the game the focus, and the
  // page's black border does not take it away.
  function onKeys(e) {
    return document.getElementById('keys').contains(e.target) || panel.contains(e.target);
  }
  document.addEventListener('pointerdown', function (e) {
    if (!onKeys(e)) canvas.focus({ preventScroll: true });
  });
  document.addEventListener('mousedown', function (e) {
    if (!onKeys(e)) e.preventDefault();
  });
  window.addEventListener('focus', showFocus);
  window.addEventListener('blur', showFocus);
  document.addEventListener('focusin', showFocus);
  document.addEventListener('focusout', showFocus);

  // --- start and end -------------------------------------------------------
  function say(text) {
    status.textContent = text;
    status.hidden = text === '';
    layout();
  }
  // --- the prompt: keys that guide, its row large, the wake lock ----------
  var PROMPT_INTRO = 1, PROMPT_MENU = 2; // game::Prompt
  function followPrompt(text) {
    var prompt = Module['_web_prompt']();
    var kind = prompt & 15, seat = prompt >> 4;
    // A guest's keys at the host's prompts, and a watcher's, do nothing here.
    var taken = page.network && seat !== page.seat ? 0 : Module['_web_prompt_keys']();
    if (taken !== page.keysTaken) {
      page.keysTaken = taken;
      FlammikornTouchKeys.guide(taken);
    }
    if (kind !== 0) {
      page.underWay = kind !== PROMPT_INTRO && kind !== PROMPT_MENU;
      holdWakeLock();
      // The prompt's row: the one the cursor stands in.
      var row = text.split('\n')[Module['_web_cursor_row']() - 1] || '';
      if (row.trim() !== page.lineText) {
        page.lineText = row.trim();
        showLine();
      }
    }
  }
  function showLine() {
    var spare = page.spare;
    line.hidden = !spare || page.ended || page.lineText === '' || !FlammikornTouchKeys.shown();
    if (line.hidden) return;
    line.textContent = page.lineText;
    var s = line.style;
    s.left = spare.x + 'px';
    s.top = spare.y + 'px';
    s.width = spare.w + 'px';
    s.height = spare.h + 'px';
    // As large as the row fits: a monospace character is about 0.6 of its size wide.
    s.fontSize = Math.floor(Math.min(spare.h * 0.5, 48, (spare.w - 16) / (0.6 * page.lineText.length))) + 'px';
  }

  // The screen stays on while a game is under way; the browser lets the lock
  // go when the page is hidden, so it is asked again when it shows.
  function holdWakeLock() {
    var wanted = page.underWay && !page.ended && document.visibilityState === 'visible';
    if (wanted === (page.wakeLock !== null)) return;
    if (!wanted) {
      var lock = page.wakeLock;
      page.wakeLock = null;
      if (lock !== 'asking') lock.release().catch(function () {});
      return;
    }
    if (!navigator.wakeLock) return;
    page.wakeLock = 'asking';
    navigator.wakeLock.request('screen').then(function (lock) {
      if (page.wakeLock !== 'asking') return lock.release();
      page.wakeLock = lock;
      lock.addEventListener('release', function () {
        if (page.wakeLock === lock) page.wakeLock = null;
      });
    }, function () {
      if (page.wakeLock === 'asking') page.wakeLock = null;
    });
  }
  document.addEventListener('visibilitychange', holdWakeLock);

  // --- a new build -----------------------------------------------------------
  // Each build names itself in the page; the first start of another build
  // than the last one played here says so once.
  (function () {
    var BUILD_KEY = 'flammikorn-build';
    var meta = document.querySelector('meta[name="flammikorn-build"]');
    if (!meta) return;
    try {
      var last = window.localStorage.getItem(BUILD_KEY);
      window.localStorage.setItem(BUILD_KEY, meta.content);
      if (last !== null && last !== meta.content) page.news = 'Neue Version geladen';
    } catch (e) {}
  })();

  // --- network game ------------------------------------------------------
  // #host, #join=CODE or #watch=CODE, with relay=URL; over https the relay
  // defaults to the page's own host.
  function netArguments() {
    var asked = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var eq = part.indexOf('=');
      if (part !== '') asked[decodeURIComponent(eq < 0 ? part : part.slice(0, eq))] = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
    });
    if (!('host' in asked) && !asked.join && !asked.watch) return [];
    var relay = asked.relay || (location.protocol === 'https:' ? 'wss://' + location.host + '/flammikorn-relay' : '');
    var args = 'host' in asked ? ['--host'] : asked.join ? ['--join', asked.join] : ['--watch', asked.watch];
    page.network = true;
    page.seat = 'host' in asked ? 1 : asked.join ? 2 : 0;
    page.relay = relay;
    // A relay the browser will refuse: the game does not start, the page says why.
    page.blocked = relayProblem(relay);
    if (page.blocked) Module['noInitialRun'] = true;
    return relay ? args.concat(['--relay', relay]) : args;
  }

  // An https page may not talk to a ws:// relay, and the browser says so only
  // in its console: the page says it in words.
  function relayProblem(relay) {
    if (location.protocol === 'https:' && /^ws:/i.test(relay) && !/^ws:\/\/(localhost|127\.0\.0\.1|\[::1\])[:/]/i.test(relay)) {
      return 'Diese Seite kam verschlüsselt (https); der Browser verbietet ihr den unverschlüsselten Spielserver ' +
        relay + '. Nimm eine wss://-Adresse oder öffne die Seite über http.';
    }
    return '';
  }
  Module['arguments'] = netArguments();

  // The page's sockets (Emscripten's websocket library makes them), so that
  // leaving the page leaves the room, and a relay out of reach is named.
  var sockets = [];
  var RealWebSocket = window.WebSocket;
  if (RealWebSocket) {
    window.WebSocket = function (url, protocols) {
      var socket;
      try {
        socket = protocols === undefined ? new RealWebSocket(url) : new RealWebSocket(url, protocols);
      } catch (e) {
        netProblem(relayProblem(url) || 'Netzspiel: der Spielserver ' + url + ' ist nicht erreichbar.');
        throw e;
      }
      var opened = false;
      sockets.push(socket);
      socket.addEventListener('open', function () {
        opened = true;
        page.reachedRelay = true;
        if (page.netProblem) netProblem('');
      });
      // Before the game hears of it: the end then names the cause. Once
      // the game got going, the game's own status says the link is lost.
      socket.addEventListener('error', function () {
        if (!opened && !page.leaving && !page.reachedRelay) {
          netProblem(relayProblem(url) || 'Netzspiel: der Spielserver ' + url + ' ist nicht erreichbar.');
        }
      });
      socket.addEventListener('close', function () {
        if (sockets.indexOf(socket) >= 0) sockets.splice(sockets.indexOf(socket), 1);
      });
      return socket;
    };
    window.WebSocket.prototype = RealWebSocket.prototype;
    ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (name) {
      window.WebSocket[name] = RealWebSocket[name];
    });
  }
  // Leaving the page on purpose (closing it, going elsewhere) frees the seat at once.
  window.addEventListener('pagehide', function () {
    page.leaving = true;
    sockets.slice().forEach(function (socket) {
      if (socket.readyState === RealWebSocket.OPEN) socket.send('bye');
      socket.close(1000);
    });
  });
  // Back from the browser's page cache the room was left: the link joins again.
  window.addEventListener('pageshow', function (e) {
    if (e.persisted && page.network) location.reload();
  });

  // A link row of the bar: the link, a button that copies it and the share sheet where the browser has one.
  function linkRow(id, asked, spoken) {
    var row = document.getElementById(id), link = row.querySelector('a'), buttons = row.querySelectorAll('button');
    buttons[0].addEventListener('click', function () {
      var copied = function () { buttons[0].textContent = 'Kopiert'; };
      var shown = function () { window.prompt(asked, link.href); };
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(link.href).then(copied, shown);
      } else {
        shown();
      }
    });
    buttons[1].addEventListener('click', function () {
      navigator.share({ title: 'Flammikorn', text: spoken, url: link.href }).catch(function () {});
    });
    // Shows or hides the row; whether that changed the bar's height.
    return function (shown, href) {
      if (shown && link.href !== href) {
        link.href = href;
        link.textContent = href;
        buttons[1].hidden = !navigator.share;
      }
      if (row.hidden !== shown) return false;
      row.hidden = !shown;
      return true;
    };
  }
  var net = {
    box: document.getElementById('net'),
    text: document.getElementById('net-text'),
    invite: linkRow('invite', 'Der Link zum Mitspielen:', 'Spiel mit mir Flammikorn'),
    watch: linkRow('watch', 'Der Link zum Zuschauen:', 'Schau uns bei Flammikorn zu'),
  };
  function netProblem(text) {
    page.netProblem = text;
    if (text !== '') showNet(text);
  }
  function showNet(text) {
    net.box.hidden = false;
    if (net.text.textContent !== text) {
      net.text.textContent = text;
      layout();
    }
  }
  // Until the relay names it, the seat is the one the link asks for.
  page.netSeat = function (seat) {
    page.seat = seat;
    page.keysTaken = -1;
    page.requestFrame();
  };
  // The network game's status, drawn in the bar beside the picture; with
  // `join` and `watch` the links into room `code`, to copy or to share.
  page.netStatus = function (text, join, watch, code) {
    showNet(text);
    var base = location.href.replace(/#.*$/, ''), relay = '&relay=' + encodeURIComponent(page.relay);
    var moved = net.invite(join, base + '#join=' + code + relay);
    if (net.watch(watch, base + '#watch=' + code + relay) || moved) layout();
  };

  // --- start and end -------------------------------------------------------
  // After the end the keys make way for its message and a restart, which
  // plays a new run in place, installed app included.
  page.finish = function (statusCode, message) {
    page.ended = true;
    page.underWay = false;
    holdWakeLock();
    FlammikornAudio.finish();
    FlammikornTouchKeys.finish();
    showFocus();
    showLine();
    restart.hidden = false;
    net.invite(false);
    net.watch(false); // the room is no more this page's to hand out
    if (page.netProblem) net.box.hidden = true; // the end says it
    say(page.netProblem || message || 'Flammikorn ist beendet.');
    // From the keyboard, Enter then starts anew.
    if (document.activeElement === canvas) restart.focus({ preventScroll: true });
    page.requestFrame();
    if (message !== '') console.error(message);
  };
  restart.addEventListener('click', function () {
    location.reload();
  });
  Module['onRuntimeInitialized'] = function () {
    page.ready = true;
    say(page.news || '');
    if (page.news) {
      setTimeout(function () {
        if (!page.ended && status.textContent === page.news) say('');
      }, 6000);
    }
    if (page.blocked) {
      netProblem(page.blocked);
      page.finish(4, '');
    }
  };
  FlammikornText.init(document.getElementById('text'));
  FlammikornTouchKeys.init(document.getElementById('keys'), { press: tapKey, changed: layout });
  layout();
  // The page's own window plays at once; a frame waits to be clicked.
  try {
    if (window.top === window.self) canvas.focus();
  } catch (e) {}
  showFocus();
  Module['onAbort'] = function (what) {
    page.ended = true;
    say('Flammikorn kann nicht laufen: ' + what);
  };
  return page;
})();
