// The relay of the shell's bridge, in an isolated script world of the
// top-level document only: page code can neither reach the shell's message
// handler nor change the origin reported here. A call's byte arrays come
// first, piece by piece, and go on as base64 text (plain ASCII, which the
// shell takes over as it stands and decodes on a worker, so that a long
// array holds the main thread for no more than copies); then the call's
// text, which takes the arrays posted before it.
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.orvel;
  var fromCharCode = String.fromCharCode;

  function asBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 8192) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
    }
    return btoa(parts.join(""));
  }

  document.addEventListener("orvel:piece", function (event) {
    var detail = event.detail;
    if (!detail || !(detail.bytes instanceof Uint8Array) || typeof detail.size !== "number") return;
    handler.postMessage({
      bytes: asBase64(detail.bytes), size: detail.size, first: detail.first === true, last: detail.last === true
    });
  }, true);

  document.addEventListener("orvel:call", function (event) {
    var detail = event.detail;
    if (!detail || typeof detail.text !== "string" || typeof detail.blocks !== "number") return;
    handler.postMessage({
      // The document's own origin, not its address's: a sandboxed document
      // of the wrapped site has an opaque origin ("null") and is not the site.
      origin: self.origin,
      top: window === window.top,
      message: detail.text,
      blocks: detail.blocks
    });
  }, true);
})();
