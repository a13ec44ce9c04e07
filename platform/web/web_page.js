// The page around the game: it shows the console's picture, feeds it keys and
// plays its tones. Runs before the game starts (--pre-js), in the scope of the
// compiled game, so Module and HEAPU8 are at hand.
var FlammikornPage = (function () {
  var WIDTH = 640, HEIGHT = 350;
  var BLINK_MS = 267; // 16 frames of the EGA's 60 Hz: on, then off
  var AUDIO_LEAD = 0.05; // seconds between the console clock and the audio clock
  var MOD = { shift: 1, ctrl: 2, alt: 4, meta: 8, altGraph: 16 };

  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d', { alpha: false });
  var status = document.getElementById('status');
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
    audio: null,
    audioBase: 0,
    taken: new Set(),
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
    var w = Math.max(1, Math.round(window.innerWidth * ratio));
    var h = Math.max(1, Math.round(window.innerHeight * ratio));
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
    if (!page.shown) {
      page.shown = true;
      if (window.performance && performance.mark) performance.mark('flammikorn-first-frame');
    }
    var pixels = Module['_web_render_frame'](page.blinkOn ? 1 : 0);
    var view = new Uint8ClampedArray(HEAPU8.buffer, pixels, WIDTH * HEIGHT * 4);
    sourceContext.putImageData(new ImageData(view, WIDTH, HEIGHT), 0, 0);
    present();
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
  window.addEventListener('resize', present);

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }
  window.addEventListener('dblclick', toggleFullscreen);

  // --- sound ---------------------------------------------------------------
  // Browsers let a page sound only after the user did something: the first key.
  function startAudio() {
    if (page.audio) return;
    var AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    try {
      page.audio = new AudioContextClass();
    } catch (e) {
      return;
    }
    if (page.audio.resume) page.audio.resume();
    var consoleMs = Module['_web_audio_started'](page.audio.sampleRate);
    page.audioBase = page.audio.currentTime + AUDIO_LEAD - consoleMs / 1000;
  }
  page.play = function (samples, firstSample) {
    var audio = page.audio;
    var buffer = audio.createBuffer(1, samples.length, audio.sampleRate);
    var channel = buffer.getChannelData(0);
    for (var i = 0; i < samples.length; ++i) channel[i] = samples[i] / 32768;
    var node = audio.createBufferSource();
    node.buffer = buffer;
    node.connect(audio.destination);
    var when = page.audioBase + firstSample / audio.sampleRate;
    if (when < audio.currentTime) {
      // The page fell behind (a background tab): later tones keep their spacing.
      page.audioBase += audio.currentTime - when + AUDIO_LEAD;
      when = audio.currentTime + AUDIO_LEAD;
    }
    node.start(when);
  };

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
  // Keys the game takes that the browser keeps for itself as well: reload,
  // full screen and the developer tools.
  function browserKeeps(e) {
    return e.key === 'F5' || e.key === 'F11' || e.key === 'F12' || ((e.ctrlKey || e.metaKey) && e.code === 'KeyR');
  }
  window.addEventListener('keydown', function (e) {
    if (page.ended || e.isComposing) return;
    startAudio();
    if (e.key === 'Enter' && e.altKey) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.repeat) {
      // The game repeats a held key at the PC's own rate.
      if (page.taken.has(e.code) && !browserKeeps(e)) e.preventDefault();
      return;
    }
    writeKey(e.key, e.code);
    if (Module['_web_key_down'](modifiers(e))) {
      page.taken.add(e.code);
      if (!browserKeeps(e)) e.preventDefault();
    }
  });
  window.addEventListener('keyup', function (e) {
    if (page.ended) return;
    writeKey(e.key, e.code);
    Module['_web_key_up']();
    if (page.taken.has(e.code)) {
      page.taken.delete(e.code);
      e.preventDefault();
    }
  });
  window.addEventListener('blur', function () {
    if (!page.ended) Module['_web_focus_lost']();
    page.taken.clear();
  });

  // --- start and end -------------------------------------------------------
  function say(text) {
    status.textContent = text;
    status.hidden = text === '';
  }
  page.finish = function (statusCode, message) {
    page.ended = true;
    page.requestFrame();
    say(message !== '' ? message : 'Flammikorn ist beendet. Neu laden startet es wieder.');
    if (message !== '') console.error(message);
  };
  Module['onRuntimeInitialized'] = function () {
    say('');
  };
  Module['onAbort'] = function (what) {
    page.ended = true;
    say('Flammikorn kann nicht laufen: ' + what);
  };
  return page;
})();
