// The relay of the shell's bridge, in an isolated script world of the
// top-level document only: page code can neither reach the shell's message
// handler nor change the origin reported here. A call's byte arrays go
// first, in pieces of base64 text (plain ASCII, which the shell takes over
// as it stands and decodes on a worker, so that a long array holds the main
// thread for no more than copies), then the call's text, which takes the
// arrays posted before it.
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.orvel;
  var fromCharCode = String.fromCharCode;
  // Small pieces: taking one out is a copy on the main thread, and the web
  // view may hand over several queued posts at once.
  var kPiece = 3 << 16;

  // Bytes start to end in base64.
  function asBase64(bytes, start, end) {
    var parts = [];
    for (var i = start; i < end; i += 8192) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, Math.min(end, i + 8192))));
    }
    return btoa(parts.join(""));
  }

  document.addEventListener("orvel:call", function (event) {
    var detail = event.detail;
    if (!detail || typeof detail.text !== "string" || !Array.isArray(detail.bytes)) return;
    var blocks = detail.bytes;
    for (var b = 0; b < blocks.length; b++) {
      if (!(blocks[b] instanceof Uint8Array)) return;
    }
    for (b = 0; b < blocks.length; b++) {
      var bytes = blocks[b];
      var start = 0;
      do {
        var end = Math.min(bytes.length, start + kPiece);
        handler.postMessage({ bytes: asBase64(bytes, start, end), size: bytes.length, last: end === bytes.length });
        start = end;
      } while (start < bytes.length);
    }
    handler.postMessage({
      // The document's own origin, not its address's: a sandboxed document
      // of the wrapped site has an opaque origin ("null") and is not the site.
      origin: self.origin,
      top: window === window.top,
      message: detail.text,
      blocks: blocks.length
    });
  }, true);
})();
