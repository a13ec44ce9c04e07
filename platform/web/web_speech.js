// The game's sentences for screen readers: each one a new line of a log that
// they read out politely, the round's end also in a region read at once. The
// log keeps the last sentences, so that they can be read again.
var FlammikornSpeech = (function () {
  var KEPT = 100;
  var log = document.getElementById('spoken');
  var now = document.getElementById('spoken-now');

  function say(text, urgent) {
    if (urgent) {
      now.textContent = text;
      return;
    }
    var line = document.createElement('p');
    line.textContent = text;
    log.appendChild(line);
    while (log.childNodes.length > KEPT) log.removeChild(log.firstChild);
  }

  return { say: say };
})();
