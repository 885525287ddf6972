// The relay of the shell's bridge, in an isolated script world of the
// top-level document only: page code can neither reach the shell's message
// handler nor change the origin reported here. A call's byte arrays go
// first, in pieces of base64 text (plain ASCII, which the shell takes over
// as it stands and decodes on a worker, so that a long array holds the main
// thread for no more than copies), then the call's text, which takes the
// arrays posted before it. One piece goes per task: the page runs between
// pieces, however long the arrays are.
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.orvel;
  var fromCharCode = String.fromCharCode;
  // Small pieces: taking one out is a copy on the main thread, and the web
  // view may hand over several queued posts at once.
  var kPiece = 3 << 16;
  // The shell puts a call's arrays together from the pieces posted before
  // it, so calls go out whole, one after the other, in the order made.
  var waiting = [];
  var sending = false;
  // A message to oneself is a task of its own without the delay that the
  // engine gives timers set from timers.
  var channel = new MessageChannel();
  var resume = null;
  channel.port1.onmessage = function () {
    var next = resume;
    resume = null;
    next();
  };

  function later(next) {
    resume = next;
    channel.port2.postMessage(null);
  }

  // Bytes start to end in base64.
  function asBase64(bytes, start, end) {
    var parts = [];
    for (var i = start; i < end; i += 8192) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, Math.min(end, i + 8192))));
    }
    return btoa(parts.join(""));
  }

  function postCall(call) {
    handler.postMessage({
      // The document's own origin, not its address's: a sandboxed document
      // of the wrapped site has an opaque origin ("null") and is not the site.
      origin: self.origin,
      top: window === window.top,
      message: call.text,
      blocks: call.blocks.length
    });
  }

  function sendNext() {
    var call = waiting.shift();
    sending = Boolean(call);
    if (!call) return;
    var block = 0;
    var start = 0;
    var size = call.blocks.length ? call.blocks[0].length : 0;
    (function step() {
      if (block < call.blocks.length) {
        var bytes = call.blocks[block];
        // An array that changed its length on the way (its buffer was
        // handed elsewhere) ends the pieces: the call goes without its
        // arrays and is refused for it.
        if (bytes.length === size) {
          var end = Math.min(size, start + kPiece);
          handler.postMessage({
            bytes: asBase64(bytes, start, end), size: size, last: end === size,
            first: block === 0 && start === 0
          });
          start = end;
          if (end === size && ++block < call.blocks.length) {
            start = 0;
            size = call.blocks[block].length;
          }
          later(step);
          return;
        }
      }
      postCall(call);
      sendNext();
    })();
  }

  document.addEventListener("orvel:call", function (event) {
    var detail = event.detail;
    if (!detail || typeof detail.text !== "string" || !Array.isArray(detail.bytes)) return;
    var blocks = detail.bytes.slice();
    for (var b = 0; b < blocks.length; b++) {
      if (!(blocks[b] instanceof Uint8Array)) return;
    }
    waiting.push({ text: detail.text, blocks: blocks });
    if (!sending) sendNext();
  }, true);
})();
