// The screen's text for assistive technology: each text row as real text,
// hidden from sight, in reading order, and the row that changed last (the
// prompt, as a rule) once more in a live region that screen readers announce.
var FlammikornText = (function () {
  var ROWS = 25;
  var rows = [];
  var shown = [];
  var spoken = null;

  function init(container, live) {
    spoken = live;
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
    var changed = null;
    for (var i = 0; i < ROWS; ++i) {
      var line = lines[i] || '';
      if (line === shown[i]) continue;
      shown[i] = line;
      rows[i].textContent = line;
      if (line.trim() !== '') changed = line.trim().replace(/\s+/g, ' ');
    }
    if (changed !== null && spoken.textContent !== changed) spoken.textContent = changed;
  }

  return { init: init, update: update };
})();
