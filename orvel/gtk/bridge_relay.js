// The relay of the shell's bridge, in an isolated script world of the
// top-level document only: page code can neither reach the shell's message
// handler nor change the origin reported here.
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.orvel;
  var stringify = JSON.stringify;
  document.addEventListener("orvel:call", function (event) {
    if (typeof event.detail !== "string") return;
    handler.postMessage(stringify({
      // The document's own origin, not its address's: a sandboxed document
      // of the wrapped site has an opaque origin ("null") and is not the site.
      origin: self.origin,
      top: window === window.top,
      message: event.detail
    }));
  }, true);
})();
