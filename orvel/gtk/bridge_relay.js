// The relay of the shell's bridge, in an isolated script world of the
// top-level document only: page code can neither reach the shell's message
// handler nor change the origin reported here.
//
// The page side of the bridge reaches the relay over a message port that the
// relay hands it once, at the start of the document, before any page script
// runs; the relay listens to nothing else. Each post to the shell names this
// document by a token that no page can read, so that the shell never joins
// pieces of one document to a call of another (a hidden window of the same
// web view, or the document before a navigation). A call's byte arrays come
// first, piece by piece, and go on as base64 text (plain ASCII, which the
// shell takes over as it stands and decodes on a worker, so that a long
// array holds the main thread for no more than copies); then the call's
// text, which takes the pieces of that call posted before it.
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.orvel;
  var fromCharCode = String.fromCharCode;

  var words = crypto.getRandomValues(new Uint32Array(4));
  var token = "";
  for (var i = 0; i < words.length; i++) token += ("0000000" + words[i].toString(16)).slice(-8);

  function asBase64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 8192) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
    }
    return btoa(parts.join(""));
  }

  var channel = new MessageChannel();
  // The page side takes the port by cancelling the offer. Whichever of the
  // two scripts runs first, the port is handed over before any page script
  // runs, and never again: a later "orvel:ready" finds nobody listening.
  function offer() {
    var taken = !document.dispatchEvent(
        new MessageEvent("orvel:port", { cancelable: true, ports: [channel.port2] }));
    if (taken) document.removeEventListener("orvel:ready", offer, true);
  }
  document.addEventListener("orvel:ready", offer, true);
  offer();

  channel.port1.onmessage = function (event) {
    var data = event.data;
    if (!data || typeof data.call !== "string") return;
    if (typeof data.text === "string" && typeof data.blocks === "number") {
      handler.postMessage({
        document: token,
        call: data.call,
        // The document's own origin, not its address's: a sandboxed document
        // of the wrapped site has an opaque origin ("null") and is not the site.
        origin: self.origin,
        top: window === window.top,
        message: data.text,
        blocks: data.blocks
      });
      return;
    }
    if (!(data.bytes instanceof Uint8Array) || typeof data.block !== "number" ||
        typeof data.at !== "number" || typeof data.size !== "number") {
      return;
    }
    handler.postMessage({
      document: token, call: data.call, block: data.block, at: data.at, size: data.size,
      bytes: asBase64(data.bytes)
    });
  };
})();
