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
  var hint = document.getElementById('hint');
  var source = document.createElement('canvas');
  source.width = WIDTH;
  source.height = HEIGHT;
  var sourceContext = source.getContext('2d');
  var enlarged = document.createElement('canvas');
  var enlargedContext = enlarged.getContext('2d');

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
  function present() {
    var ratio = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(page.place.w * ratio));
    var h = Math.max(1, Math.round(page.place.h * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    // The monitor's 4:3 shape, centred; nearest-neighbour to a whole multiple
    // at least as large, then one smooth reduction: crisp, rows all equal.
    var tw = w, th = Math.floor(w * 3 / 4);
    if (th > h) {
      th = h;
      tw = Math.floor(h * 4 / 3);
    }
    var kx = Math.max(1, Math.ceil(tw / WIDTH)), ky = Math.max(1, Math.ceil(th / HEIGHT));
    if (enlarged.width !== WIDTH * kx || enlarged.height !== HEIGHT * ky) {
      enlarged.width = WIDTH * kx;
      enlarged.height = HEIGHT * ky;
    }
    enlargedContext.imageSmoothingEnabled = false;
    enlargedContext.drawImage(source, 0, 0, enlarged.width, enlarged.height);
    context.fillStyle = '#000';
    context.fillRect(0, 0, w, h);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(enlarged, Math.floor((w - tw) / 2), Math.floor((h - th) / 2), tw, th);
  }

  function frame() {
    page.frameRequested = false;
    // A frame may get its size after the page has started, without a resize event.
    if (page.laidOutFor !== window.innerWidth + 'x' + window.innerHeight) layout();
    if (!page.shown) {
      page.shown = true;
      if (window.performance && performance.mark) performance.mark('flammikorn-first-frame');
    }
    var pixels = Module['_web_render_frame'](page.blinkOn ? 1 : 0);
    var view = new Uint8ClampedArray(HEAPU8.buffer, pixels, WIDTH * HEIGHT * 4);
    sourceContext.putImageData(new ImageData(view, WIDTH, HEIGHT), 0, 0);
    present();
    FlammikornText.update(UTF8ToString(Module['_web_screen_text']()));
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
  page.requestFrame = function () {
    if (page.frameRequested) return;
    page.frameRequested = true;
    requestAnimationFrame(frame);
  };
  // The canvas and the on-screen keys (if any) share the window.
  function layout() {
    page.laidOutFor = window.innerWidth + 'x' + window.innerHeight;
    var place = FlammikornTouchKeys.layout(window.innerWidth, window.innerHeight);
    page.place = place;
    var s = canvas.style;
    s.left = place.x + 'px';
    s.top = place.y + 'px';
    s.width = place.w + 'px';
    s.height = place.h + 'px';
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
  // A double click, or a double tap on the picture (a touch screen sends no
  // double click once zooming by double tap is off).
  canvas.addEventListener('dblclick', function () {
    if (page.lastPointer === 'mouse') toggleFullscreen();
  });
  canvas.addEventListener('pointerup', function (e) {
    if (e.pointerType === 'mouse') return;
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
  window.addEventListener('keydown', function (e) {
    if (page.ended || !page.ready || e.isComposing) return;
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
    if (page.ended || !page.ready) return;
    writeKey(e.key, e.code);
    Module['_web_key_up']();
    if (gameKey(e)) e.preventDefault(); // a focused on-screen key would take Space as a click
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
    return document.getElementById('keys').contains(e.target);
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
  }
  // --- network game ------------------------------------------------------
  // #host or #join=CODE, with relay=URL; over https the relay defaults to the page's own host.
  function netArguments() {
    var asked = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var eq = part.indexOf('=');
      if (part !== '') asked[decodeURIComponent(eq < 0 ? part : part.slice(0, eq))] = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
    });
    if (!('host' in asked) && !asked.join) return [];
    var relay = asked.relay || (location.protocol === 'https:' ? 'wss://' + location.host + '/flammikorn-relay' : '');
    var args = 'host' in asked ? ['--host'] : ['--join', asked.join];
    page.relay = relay;
    return relay ? args.concat(['--relay', relay]) : args;
  }
  Module['arguments'] = netArguments();
  page.netStatus = function (text, invite, code) {
    var net = document.getElementById('net');
    net.hidden = false;
    net.textContent = text;
    if (!invite) return;
    var link = document.createElement('a');
    link.href = location.href.replace(/#.*$/, '') + '#join=' + code + '&relay=' + encodeURIComponent(page.relay);
    link.textContent = link.href;
    net.appendChild(document.createTextNode('  Der andere Spieler öffnet '));
    net.appendChild(link);
  };

  page.finish = function (statusCode, message) {
    page.ended = true;
    FlammikornAudio.finish();
    FlammikornTouchKeys.disable();
    showFocus();
    page.requestFrame();
    say(message !== '' ? message : 'Flammikorn ist beendet. Neu laden startet es wieder.');
    if (message !== '') console.error(message);
  };
  Module['onRuntimeInitialized'] = function () {
    page.ready = true;
    say('');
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
