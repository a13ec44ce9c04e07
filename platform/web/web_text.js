// The screen's text for assistive technology: each text row as real text,
// hidden from sight, in reading order. What is announced comes from the
// game's own sentences (web_speech.js), not from these rows.
var FlammikornText = (function () {
  var ROWS = 25;
  var rows = [];
  var shown = [];

  function init(container) {
    for (var i = 0; i < ROWS; ++i) {
      var row = document.createElement('div');
      container.appendChild(row);
      rows.push(row);
      shown.push('');
    }
  }

  // `text`: the rows as lines, as the device writes them.
  function update(text) {
    var lines = text.split('\n');
    for (var i = 0; i < ROWS; ++i) {
      var line = lines[i] || '';
      if (line === shown[i]) continue;
      shown[i] = line;
      rows[i].textContent = line;
    }
  }

  return { init: init, update: update };
})();
