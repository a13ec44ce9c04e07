// The on-screen keys for touch screens: the keys the game uses and a mute
// key, as buttons beside the picture, never over it. Portrait: the picture
// on top, as wide as the screen, the keys below it; landscape: the picture
// in the middle at full height, letters on the left, digits on the right.
var FlammikornTouchKeys = (function () {
  var CELL_MIN = 48; // a key of 44 CSS px and its gap
  var CELL_MAX = 96;
  var GAP = 4;
  // Accessible name (as the README's key table writes it), face, and the
  // key as a keyboard reports it.
  var LETTER_KEYS = [
    ['J', 'J', 'j', 'KeyJ'], ['N', 'N', 'n', 'KeyN'], ['E', 'E', 'e', 'KeyE'],
    ['Q', 'Q', 'q', 'KeyQ'], ['I', 'I', 'i', 'KeyI'], ['D', 'D', 'd', 'KeyD'],
    ['Space', 'Leer', ' ', 'Space'], ['Enter', 'Enter', 'Enter', 'Enter'], ['F1', 'F1', 'F1', 'F1'],
  ];
  var DIGIT_KEYS = '1234567890'.split('').map(function (d) {
    return [d, d, d, 'Digit' + d];
  });

  var keys = {
    shown: false,
    container: null,
    letters: [], // the buttons of the left group, the mute key last
    digits: [],
    mute: null,
    options: null,
  };

  function wanted() {
    return (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) || navigator.maxTouchPoints > 0;
  }

  function button(label, face, onTap) {
    var b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('aria-label', label);
    b.textContent = face;
    b.addEventListener('click', function (e) {
      e.preventDefault();
      onTap();
    });
    keys.container.appendChild(b);
    return b;
  }

  function showMuted() {
    var muted = FlammikornAudio.muted();
    keys.mute.setAttribute('aria-pressed', muted ? 'true' : 'false');
    keys.mute.textContent = muted ? 'Stumm' : 'Ton';
  }

  // options.press(key, code): a tap on a key; options.changed(): the layout changed.
  function init(container, options) {
    keys.container = container;
    keys.options = options;
    function add(list, into) {
      list.forEach(function (k) {
        into.push(button(k[0], k[1], function () {
          options.press(k[2], k[3]);
        }));
      });
    }
    add(LETTER_KEYS, keys.letters);
    keys.mute = button('Stumm', 'Ton', function () {
      FlammikornAudio.setMuted(!FlammikornAudio.muted());
      showMuted();
    });
    keys.letters.push(keys.mute);
    showMuted();
    add(DIGIT_KEYS, keys.digits);
    // No callout or menu on a long press; :active shows a press on iOS only with a touch listener.
    container.addEventListener('contextmenu', function (e) {
      e.preventDefault();
    });
    container.addEventListener('touchstart', function () {}, { passive: true });
    // The keys come with the first touch on any device.
    window.addEventListener('pointerdown', function (e) {
      if (e.pointerType === 'touch') show(true);
    }, true);
    if (window.matchMedia) {
      var coarse = window.matchMedia('(pointer: coarse)');
      if (coarse.addEventListener) coarse.addEventListener('change', function () {
        if (wanted()) show(true);
      });
    }
    show(wanted());
  }

  function show(on) {
    if (on === keys.shown) return;
    keys.shown = on;
    keys.container.hidden = !on;
    keys.options.changed();
  }

  function disable() {
    keys.letters.concat(keys.digits).forEach(function (b) {
      if (b !== keys.mute) b.disabled = true;
    });
  }

  // Lays `buttons` out as a grid of `columns` in the area, each key as large
  // as the area allows, up to CELL_MAX.
  function grid(buttons, columns, area) {
    var rows = Math.ceil(buttons.length / columns);
    var cell = Math.floor(Math.min(area.w / columns, area.h / rows, CELL_MAX));
    var left = area.x + Math.floor((area.w - cell * columns) / 2);
    var top = area.y + Math.floor((area.h - cell * rows) / 2);
    buttons.forEach(function (b, i) {
      var s = b.style;
      s.left = left + (i % columns) * cell + GAP / 2 + 'px';
      s.top = top + Math.floor(i / columns) * cell + GAP / 2 + 'px';
      s.width = s.height = cell - GAP + 'px';
      s.fontSize = Math.max(14, Math.round(cell * 0.3)) + 'px';
    });
  }

  // The picture's place in a window of W x H CSS px, and the keys beside it.
  function layout(W, H) {
    if (!keys.shown) return { x: 0, y: 0, w: W, h: H };
    // Keys below (5 columns, 4 rows) or at the sides (2 columns, 5 rows each):
    // whichever leaves the larger picture.
    var belowWidth = Math.max(0, Math.min(W, (H - 4 * CELL_MIN) * 4 / 3));
    var sidesWidth = Math.max(0, Math.min(H * 4 / 3, W - 4 * CELL_MIN));
    var all = keys.letters.concat(keys.digits);
    if (belowWidth >= sidesWidth) {
      var pw = Math.floor(belowWidth), ph = Math.floor(pw * 3 / 4);
      grid(all, 5, { x: 0, y: ph, w: W, h: H - ph });
      return { x: Math.floor((W - pw) / 2), y: 0, w: pw, h: ph };
    }
    var w = Math.floor(sidesWidth), h = Math.floor(w * 3 / 4);
    var x = Math.floor((W - w) / 2), y = Math.floor((H - h) / 2);
    grid(keys.letters, 2, { x: 0, y: 0, w: x, h: H });
    grid(keys.digits, 2, { x: x + w, y: 0, w: W - x - w, h: H });
    return { x: x, y: y, w: w, h: h };
  }

  return { init: init, layout: layout, disable: disable };
})();
