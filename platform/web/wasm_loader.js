// The game's WebAssembly comes last in the page, as one string of its bytes
// (inline_wasm.py), which calls flammikornWasm: the game's script is read and
// set up while those bytes still arrive, and the module is compiled the
// moment they are there. Runs first of the page's parts (--pre-js).
(function () {
  var arrived;
  var compiled = new Promise(function (resolve) {
    arrived = resolve;
  });
  window.flammikornWasm = function (text, shift) {
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) - shift;
    arrived(WebAssembly.compile(bytes));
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
