// The page's side of platform/web/web_page.hpp, linked into the game with
// --js-library. FlammikornPage and FlammikornAudio are what web_page.js and
// web_audio.js set up before the game starts.
mergeInto(LibraryManager.library, {
  web_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      FlammikornPage.sleep(ms, wakeUp);
    });
  },
  web_wake: function () {
    FlammikornPage.wake();
  },
  web_screen_changed: function () {
    FlammikornPage.requestFrame();
  },
  web_play: function (samples, count, first) {
    FlammikornAudio.play(HEAP16.subarray(samples >> 1, (samples >> 1) + count), first);
  },
  web_net_status: function (text, join, watch, code) {
    FlammikornPage.netStatus(UTF8ToString(text), join !== 0, watch !== 0, UTF8ToString(code));
  },
  web_say: function (text, size, urgent) {
    FlammikornSpeech.say(UTF8ToString(text, size), urgent !== 0);
  },
  web_net_seat: function (seat) {
    FlammikornPage.netSeat(seat);
  },
  // Unwinds the game's stack like a sleep that never wakes: the page is
  // built without C++ exceptions, so the end does not throw.
  web_end: function (status, message) {
    var text = UTF8ToString(message);
    return Asyncify.handleSleep(function () {
      FlammikornPage.finish(status, text);
    });
  },
  web_failed: function (message) {
    FlammikornPage.finish(70, UTF8ToString(message));
  },
});
