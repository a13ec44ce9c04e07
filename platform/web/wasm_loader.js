// The game's WebAssembly comes last in the page, as strings of its bytes in
// scripts of their own (inline_wasm.py), each of which calls flammikornWasm:
// the game's script is read and set up while those bytes still arrive, and
// each piece is compiled as it comes. The installed site's page instead
// fetches it as a file (flammikornWasmFile, a fetch begun before this
// script; see sw.js), which the browser keeps compiled. Runs first of the
// page's parts (--pre-js).
(function () {
  var arrived;
  var compiled = new Promise(function (resolve) {
    arrived = resolve;
  });
  var stream = null;
  var pieces = [];
  var file = window.flammikornWasmFile;
  if (file) {
    arrived(file.then(function (response) {
      if (!response.ok) throw new Error('flammikorn.wasm: ' + response.status);
      if (WebAssembly.compileStreaming) return WebAssembly.compileStreaming(response);
      return response.arrayBuffer().then(WebAssembly.compile);
    }));
  } else {
    try {
      var body = new ReadableStream({
        start: function (controller) {
          stream = controller;
        },
      });
      arrived(WebAssembly.compileStreaming(new Response(body, { headers: { 'Content-Type': 'application/wasm' } })));
    } catch (e) {
      stream = null; // no streams here: the module is compiled once it is whole
    }
  }
  window.flammikornWasm = function (text, shift, last) {
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) - shift;
    if (stream) {
      stream.enqueue(bytes);
      if (last) stream.close();
      return;
    }
    pieces.push(bytes);
    if (!last) return;
    var whole = new Uint8Array(pieces.reduce(function (n, piece) { return n + piece.length; }, 0));
    pieces.reduce(function (at, piece) {
      whole.set(piece, at);
      return at + piece.length;
    }, 0);
    arrived(WebAssembly.compile(whole));
  };
  Module['instantiateWasm'] = function (imports, receive) {
    compiled.then(function (module) {
      return WebAssembly.instantiate(module, imports).then(function (instance) {
        receive(instance, module);
      });
    }).catch(function (error) {
      abort(error);
    });
    return {};
  };
})();
