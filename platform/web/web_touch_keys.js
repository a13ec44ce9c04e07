// The on-screen keys for touch screens: the keys the game uses and a mute
// key, as buttons beside the picture, never over it. Upright: the picture on
// top, as wide as the screen, the keys below it and the prompt's text row
// large in the space left below them; lying: the picture in the middle at
// full height, letters on the left, digits on the right. F1 sits alone in the
// top left corner, far from Enter and the digits, and asks again before it
// ends the game.
var FlammikornTouchKeys = (function () {
  var CELL_MIN = 48; // a key of 44 CSS px and its gap
  var CELL_MAX = 96;
  var GAP = 4;
  var ARMED_MS = 3000;
  var ARMED_TEXT = 'Nochmal tippen zum Beenden';
  // Name and face (one text: what it shows is what it is called), the key as
  // a keyboard reports it, and the key's bit in the game's mask of keys a
  // prompt takes (app/prompt_keys.hpp).
  var GAME_KEYS = [
    ['J', 'j', 'KeyJ', 0], ['N', 'n', 'KeyN', 1], ['E', 'e', 'KeyE', 2], ['Q', 'q', 'KeyQ', 3],
    ['I', 'i', 'KeyI', 4], ['D', 'd', 'KeyD', 5], ['Space', ' ', 'Space', 6], ['Enter', 'Enter', 'Enter', 7],
  ].concat('1234567890'.split('').map(function (d) {
    return [d, d, 'Digit' + d, 8 + Number(d)];
  }));
  // Where each key stands: [column, row, width in cells]. Upright 5 x 5;
  // lying, two groups of 2 x 6. The empty cells beside F1 take its question.
  var UPRIGHT = {
    F1: [0, 0, 1], Stumm: [4, 0, 1],
    J: [0, 1, 1], N: [1, 1, 1], E: [2, 1, 1], Q: [3, 1, 1], I: [4, 1, 1],
    D: [0, 2, 1], Space: [1, 2, 2], Enter: [3, 2, 2],
    1: [0, 3, 1], 2: [1, 3, 1], 3: [2, 3, 1], 4: [3, 3, 1], 5: [4, 3, 1],
    6: [0, 4, 1], 7: [1, 4, 1], 8: [2, 4, 1], 9: [3, 4, 1], 0: [4, 4, 1],
  };
  var UPRIGHT_ARMED_WIDTH = 3;
  var LYING_LEFT = {
    F1: [0, 0, 1], J: [0, 1, 1], N: [1, 1, 1], E: [0, 2, 1], Q: [1, 2, 1], I: [0, 3, 1], D: [1, 3, 1],
    Space: [0, 4, 2], Enter: [0, 5, 2],
  };
  var LYING_RIGHT = {
    Stumm: [1, 0, 1], 1: [0, 1, 1], 2: [1, 1, 1], 3: [0, 2, 1], 4: [1, 2, 1], 5: [0, 3, 1], 6: [1, 3, 1],
    7: [0, 4, 1], 8: [1, 4, 1], 9: [0, 5, 1], 0: [1, 5, 1],
  };
  var LYING_ARMED_WIDTH = 2;

  var keys = {
    shown: false, // the keys take their place beside the picture
    revealed: false, // the page has shown its first picture: the keys may show too
    ended: false,
    container: null,
    byName: {},
    game: [], // [button, bit]
    f1: null,
    mute: null,
    options: null,
    armedTimer: null,
    f1Spot: null, // the F1 key's place: [left, top, cell, width when armed]
  };

  function wanted() {
    return (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) || navigator.maxTouchPoints > 0;
  }

  function button(name, onTap) {
    var b = document.createElement('button');
    b.type = 'button';
    b.textContent = name;
    b.dataset.key = name;
    // A tap does not take the focus: Enter and Space on the keyboard stay the
    // game's; a key reached with Tab is pressed by them like any button.
    b.addEventListener('mousedown', function (e) {
      e.preventDefault();
    });
    b.addEventListener('click', function (e) {
      e.preventDefault();
      onTap();
    });
    keys.container.appendChild(b);
    keys.byName[name] = b;
    return b;
  }

  function showMuted() {
    keys.mute.setAttribute('aria-pressed', FlammikornAudio.muted() ? 'true' : 'false');
  }

  // --- F1: one tap asks, the second within ARMED_MS ends -------------------
  function disarm() {
    clearTimeout(keys.armedTimer);
    keys.armedTimer = null;
    keys.f1.classList.remove('armed');
    keys.f1.textContent = 'F1';
    keys.f1.appendChild(document.createElement('small')).textContent = 'Ende';
    placeF1();
  }
  function tapF1() {
    if (keys.armedTimer === null) {
      keys.f1.classList.add('armed');
      keys.f1.textContent = ARMED_TEXT;
      placeF1();
      keys.armedTimer = setTimeout(disarm, ARMED_MS);
      return;
    }
    disarm();
    keys.options.press('F1', 'F1');
  }
  function placeF1() {
    if (!keys.f1Spot) return;
    var spot = keys.f1Spot, armed = keys.armedTimer !== null;
    var s = keys.f1.style;
    s.left = spot[0] + GAP / 2 + 'px';
    s.top = spot[1] + GAP / 2 + 'px';
    s.width = (armed ? spot[3] : 1) * spot[2] - GAP + 'px';
    s.height = spot[2] - GAP + 'px';
    s.fontSize = Math.max(armed ? 12 : 14, Math.round(spot[2] * (armed ? 0.18 : 0.3))) + 'px';
  }

  // options.press(key, code): a tap on a key; options.changed(): the layout changed.
  function init(container, options) {
    keys.container = container;
    keys.options = options;
    keys.f1 = button('F1', tapF1);
    keys.f1.classList.add('apart');
    disarm();
    GAME_KEYS.forEach(function (k) {
      keys.game.push([button(k[0], function () {
        options.press(k[1], k[2]);
      }), k[3]]);
    });
    keys.mute = button('Stumm', function () {
      FlammikornAudio.setMuted(!FlammikornAudio.muted());
    });
    keys.mute.classList.add('apart');
    FlammikornAudio.onMutedChange(showMuted);
    showMuted();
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
    keys.shown = wanted();
  }

  function apply() {
    keys.container.hidden = !(keys.shown && keys.revealed && !keys.ended);
  }
  function show(on) {
    if (on === keys.shown) return;
    keys.shown = on;
    apply();
    keys.options.changed();
  }
  // The keys are laid out from the start, so that the picture keeps its
  // place, but drawn only after the first picture, which would otherwise
  // wait for their text to be laid out.
  function reveal() {
    keys.revealed = true;
    apply();
  }

  // The keys the prompt takes stand out, the others are dimmed (they still
  // work: the game answers a refused key as it always has). `mask`: the
  // game's bits of keys taken, 0 where none is this player's to type.
  function guide(mask) {
    keys.game.forEach(function (k) {
      k[0].classList.toggle('dim', (mask & (1 << k[1])) === 0);
    });
  }

  // After the end the keys go: the end's message and its restart take their place.
  function finish() {
    disarm();
    keys.ended = true;
    apply();
  }

  // Lays the keys of `spots` out in cells of `cell` px from (left, top).
  function place(spots, left, top, cell) {
    Object.keys(spots).forEach(function (name) {
      var spot = spots[name];
      if (name === 'F1') {
        keys.f1Spot = [left + spot[0] * cell, top + spot[1] * cell, cell,
                       spots === UPRIGHT ? UPRIGHT_ARMED_WIDTH : LYING_ARMED_WIDTH];
        placeF1();
        return;
      }
      var s = keys.byName[name].style;
      s.left = left + spot[0] * cell + GAP / 2 + 'px';
      s.top = top + spot[1] * cell + GAP / 2 + 'px';
      s.width = spot[2] * cell - GAP + 'px';
      s.height = cell - GAP + 'px';
      // A long face gets smaller, so that it fits its key.
      s.fontSize = Math.max(12, Math.round(Math.min(cell * 0.3, (spot[2] * cell - 12) / (0.62 * name.length)))) + 'px';
    });
  }
  function cellFor(columns, rows, area) {
    return Math.floor(Math.min(area.w / columns, area.h / rows, CELL_MAX));
  }

  // The places of the picture, of the bar below it (`bar` px high: the
  // network's status, the end) and of the spare space below the keys, in a
  // window of W x H CSS px.
  function layout(W, H, bar) {
    var fit = function (w, h) { // the largest 4:3 picture in w x h
      var pw = Math.floor(Math.max(1, Math.min(w, h * 4 / 3)));
      return { w: pw, h: Math.floor(pw * 3 / 4) };
    };
    if (!keys.shown || keys.ended) {
      var whole = { x: 0, y: 0, w: W, h: Math.max(1, H - bar) };
      if (bar > 0) {
        // A bar goes right below the picture, which is then only as high as 4:3 takes.
        var p = fit(W, H - bar);
        whole = { x: Math.floor((W - p.w) / 2), y: 0, w: p.w, h: p.h };
      }
      return { picture: whole, bar: { x: 0, y: whole.h, w: W, h: bar }, spare: null };
    }
    // Keys below (5 x 5) or at the sides (2 x 6 each): whichever leaves the larger picture.
    var belowWidth = Math.max(0, Math.min(W, (H - bar - 5 * CELL_MIN) * 4 / 3));
    var sidesWidth = Math.max(0, Math.min((H - bar) * 4 / 3, W - 4 * CELL_MIN));
    if (belowWidth >= sidesWidth) {
      var pw = Math.floor(belowWidth), ph = Math.floor(pw * 3 / 4);
      var top = ph + bar;
      var cell = cellFor(5, 5, { w: W, h: H - top });
      var left = Math.floor((W - 5 * cell) / 2);
      place(UPRIGHT, left, top, cell);
      var end = top + 5 * cell;
      return {
        picture: { x: Math.floor((W - pw) / 2), y: 0, w: pw, h: ph },
        bar: { x: 0, y: ph, w: W, h: bar },
        spare: { x: 0, y: end, w: W, h: H - end },
      };
    }
    var picture = fit(Math.floor(sidesWidth), H - bar);
    var x = Math.floor((W - picture.w) / 2), y = Math.floor((H - bar - picture.h) / 2);
    var side = { w: x, h: H };
    var sideCell = Math.min(cellFor(2, 6, side), cellFor(2, 6, { w: W - x - picture.w, h: H }));
    var sideTop = Math.floor((H - 6 * sideCell) / 2);
    place(LYING_LEFT, Math.floor((x - 2 * sideCell) / 2), sideTop, sideCell);
    place(LYING_RIGHT, x + picture.w + Math.floor((W - x - picture.w - 2 * sideCell) / 2), sideTop, sideCell);
    return {
      picture: { x: x, y: y, w: picture.w, h: picture.h },
      bar: { x: x, y: y + picture.h, w: picture.w, h: bar },
      spare: null,
    };
  }

  return {
    init: init, layout: layout, guide: guide, finish: finish, reveal: reveal,
    shown: function () { return keys.shown && !keys.ended; },
  };
})();
