// The page's speaker: plays the chunks of samples the game renders on one
// AudioContext, and keeps that context suspended while nothing sounds, so
// that the browser's audio output uses no CPU at a waiting prompt.
var FlammikornAudio = (function () {
  var LEAD = 0.05; // seconds between the console clock and the audio clock
  var RESUME_LEAD = 0.1; // more after a resume: the output takes a moment to run again
  var IDLE_MS = 1000; // silence before the output is suspended; shorter gaps keep their timing
  var MUTE_KEY = 'flammikorn-muted';

  var audio = {
    context: null,
    base: 0, // audio time of sample 0
    consoleOrigin: 0, // performance.now() at console time 0
    live: new Set(), // nodes started and not ended
    lastNode: null, // the node that ends last
    lastEnd: 0,
    idleTimer: null,
    resting: false, // suspended by us, or not yet allowed to run
    closing: false,
    muted: readMuted(),
    mutedListeners: [],
  };

  function readMuted() {
    try {
      return window.localStorage.getItem(MUTE_KEY) === '1';
    } catch (e) {
      return false; // storage may be off, as in some private modes
    }
  }

  function consoleSeconds() {
    return (performance.now() - audio.consoleOrigin) / 1000;
  }

  // Browsers let a page sound only after the user did something: called from
  // the handler of a key press or a tap, as iOS requires.
  function start() {
    if (audio.closing) return;
    if (audio.context) {
      if (audio.context.state !== 'running' && audio.live.size > 0) audio.context.resume();
      return;
    }
    var AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    try {
      audio.context = new AudioContextClass();
    } catch (e) {
      return;
    }
    var context = audio.context;
    if (context.resume) context.resume();
    var consoleMs = Module['_web_audio_started'](context.sampleRate);
    audio.consoleOrigin = performance.now() - consoleMs;
    audio.base = context.currentTime + LEAD - consoleMs / 1000;
    // Until the first tone the output has nothing to do.
    audio.resting = true;
    audio.idleTimer = setTimeout(rest, IDLE_MS);
  }

  function rest() {
    audio.idleTimer = null;
    if (!audio.context || audio.live.size > 0) return;
    audio.resting = true;
    if (audio.closing) {
      audio.context.close();
    } else if (audio.context.state === 'running') {
      audio.context.suspend();
    }
  }

  function ended(node) {
    audio.live.delete(node);
    if (node !== audio.lastNode) return;
    audio.lastNode = null;
    if (audio.closing) {
      rest();
    } else if (audio.idleTimer === null) {
      audio.idleTimer = setTimeout(rest, IDLE_MS);
    }
  }

  // Plays `samples` (16 bit) from the audio time of sample `firstSample` on.
  function play(samples, firstSample) {
    var context = audio.context;
    if (!context || audio.closing || audio.muted) return;
    if (audio.idleTimer !== null) {
      clearTimeout(audio.idleTimer);
      audio.idleTimer = null;
    }
    if (audio.resting) {
      // The audio clock stood still: the lead grows by the pause, so the tone
      // still starts on its own tick relative to the console's clock.
      audio.resting = false;
      audio.base = context.currentTime + RESUME_LEAD - consoleSeconds();
      context.resume();
    }
    var rate = context.sampleRate;
    var buffer = context.createBuffer(1, samples.length, rate);
    var channel = buffer.getChannelData(0);
    for (var i = 0; i < samples.length; ++i) channel[i] = samples[i] / 32768;
    var node = context.createBufferSource();
    node.buffer = buffer;
    node.connect(context.destination);
    var when = audio.base + firstSample / rate;
    if (when < context.currentTime) {
      // The page fell behind (a background tab): later tones keep their spacing.
      audio.base += context.currentTime - when + LEAD;
      when = context.currentTime + LEAD;
    }
    node.onended = function () {
      ended(node);
    };
    audio.live.add(node);
    var end = when + samples.length / rate;
    if (end >= audio.lastEnd || audio.lastNode === null) {
      audio.lastEnd = end;
      audio.lastNode = node;
    }
    node.start(when);
  }

  function silenceAll() {
    audio.live.forEach(function (node) {
      node.onended = null;
      node.stop();
    });
    audio.live.clear();
    audio.lastNode = null;
  }

  function setMuted(muted) {
    try {
      window.localStorage.setItem(MUTE_KEY, muted ? '1' : '0');
    } catch (e) {}
    follow(muted);
  }
  function follow(muted) {
    audio.muted = muted;
    audio.mutedListeners.forEach(function (listener) {
      listener(muted);
    });
    if (muted && audio.context) {
      silenceAll();
      if (audio.idleTimer !== null) clearTimeout(audio.idleTimer);
      rest();
    }
  }

  // The game has ended: the audio closes once the last tone has sounded.
  function finish() {
    audio.closing = true;
    if (audio.context && audio.live.size === 0) {
      if (audio.idleTimer !== null) clearTimeout(audio.idleTimer);
      rest();
    }
  }

  // Another tab of the same site muted or unmuted: this one follows at once.
  window.addEventListener('storage', function (e) {
    if (e.key === MUTE_KEY) follow(e.newValue === '1');
  });

  return {
    start: start,
    onMutedChange: function (listener) {
      audio.mutedListeners.push(listener);
    },
    play: play,
    finish: finish,
    setMuted: setMuted,
    muted: function () {
      return audio.muted;
    },
  };
})();
