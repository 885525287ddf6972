// The page side of the shell's bridge. Calls travel as JSON text to the relay
// of the isolated world, which alone can reach the shell; answers come back
// through window.__ORVEL_IPC__. Byte arrays (a Uint8Array, or a long array of
// byte-sized integers: a file's bytes) travel beside the text: the text holds
// a bare `#N` in the place of array N, which JSON never has outside a
// string, and the shell reads it exactly as the array of numbers it stands
// for. They go first, in pieces, one piece per task, so that the page runs
// between pieces however long they are; the call's text follows.
//
// Everything goes to the relay over a message port that the relay hands this
// script once, at the start of the document, before any page script runs: no
// other script, document or frame holds that port, so none can add a piece
// to a call of this document, replace one or end one. Each piece names its
// call, its array and where in the array it starts, and the shell takes a
// call's arrays only from pieces that came in that order.
(function () {
  "use strict";
  if (window.__ORVEL__) return;
  // Taken before any page script runs: an answer that arrives after the page
  // has changed must not reach code that replaced Map's methods.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var pendingGet = uncurry(Map.prototype.get);
  var pendingSet = uncurry(Map.prototype.set);
  var pendingDelete = uncurry(Map.prototype.delete);
  var pending = new Map();
  // The plug-in calls this document made: a plug-in's later events for one
  // of them are this document's, and a document that came after it (a
  // navigation) cannot know these identifiers.
  var pluginCalls = new Set();
  var pluginCallsAdd = uncurry(Set.prototype.add);
  var pluginCallsHas = uncurry(Set.prototype.has);
  var startsWith = uncurry(String.prototype.startsWith);
  var dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  var PluginEvent = CustomEvent;
  var topLevel = window === window.top;
  var stringify = JSON.stringify;
  var isArray = Array.isArray;
  var Bytes = Uint8Array;
  // The typed arrays' own getters, which no page can change. The tag reads
  // an array's own kind, whatever its realm, and no other object answers
  // "Uint8Array" to it.
  var typedArray = Object.getPrototypeOf(Uint8Array.prototype);
  var getter = function (name) { return uncurry(Object.getOwnPropertyDescriptor(typedArray, name).get); };
  var typedArrayTag = getter(Symbol.toStringTag);
  var lengthOf = getter("length");
  var bufferOf = getter("buffer");
  var offsetOf = getter("byteOffset");
  var split = uncurry(String.prototype.split);
  var push = uncurry(Array.prototype.push);
  var shift = uncurry(Array.prototype.shift);
  var defineProperty = Object.defineProperty;
  var min = Math.min;
  var addListener = uncurry(EventTarget.prototype.addEventListener);
  var removeListener = uncurry(EventTarget.prototype.removeEventListener);
  var preventDefault = uncurry(Event.prototype.preventDefault);
  var stopPropagation = uncurry(Event.prototype.stopImmediatePropagation);
  var portsOf = uncurry(Object.getOwnPropertyDescriptor(MessageEvent.prototype, "ports").get);
  var post = uncurry(MessagePort.prototype.postMessage);
  var toText = String;
  // Shorter arrays are not worth the detour.
  var kLeastBytes = 1024;
  // Small pieces: taking one out is a copy on the shell's main thread, and
  // the web view may hand over several queued posts at once.
  var kPiece = 3 << 16;

  // The relay's port. The relay offers it ("orvel:port") when it starts and
  // again when asked ("orvel:ready"), whichever of the two scripts starts
  // first; taking it cancels the offer, which tells the relay that it has
  // been taken and that it must never offer it again. Only the top-level
  // document has a relay.
  var relay = null;
  if (topLevel) {
    var take = function (event) {
      var ports = portsOf(event);
      if (relay || ports.length !== 1) return;
      relay = ports[0];
      preventDefault(event);
      stopPropagation(event);
      removeListener(document, "orvel:port", take, true);
    };
    addListener(document, "orvel:port", take, true);
    dispatch(document, new Event("orvel:ready"));
  }

  // The shell answers a call only once its text has come after its arrays,
  // so calls go out whole, one after the other, in the order made.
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

  function newId() {
    var words = crypto.getRandomValues(new Uint32Array(4));
    var id = "";
    for (var i = 0; i < words.length; i++) id += ("0000000" + words[i].toString(16)).slice(-8);
    return id;
  }

  // The value's bytes, or null when it is no byte array: a Uint8Array of any
  // length as it is (read while it is sent: a copy at the call would hold
  // the page as long as a piece per task saves it; the caller leaves it
  // alone until the answer); a plain array only when every value is an
  // integer from 0 to 255 (else JSON writes it as it stands).
  function asBytes(value) {
    if (value !== null && typeof value === "object" && typedArrayTag(value) === "Uint8Array") {
      return value;
    }
    if (!isArray(value) || value.length < kLeastBytes) return null;
    var bytes = new Bytes(value.length);
    for (var i = 0; i < value.length; i++) {
      var element = value[i];
      if (typeof element !== "number" || !(element >= 0 && element <= 255) || element % 1 !== 0) {
        return null;
      }
      bytes[i] = element;
    }
    return bytes;
  }

  // The message as JSON text with its byte arrays taken out, and the length
  // of each array at the call. A replacer that gives back every other value
  // unchanged leaves the text as JSON.stringify alone writes it; each byte
  // array becomes a marker string that no page can know, replaced by `#N`
  // afterwards, in the order written.
  function encode(id, message) {
    var blocks = [];
    var sizes = [];
    var marker = newId();
    var text = stringify(message, function (key, value) {
      var bytes = asBytes(value);
      if (!bytes) return value;
      push(blocks, bytes);
      push(sizes, lengthOf(bytes));
      return marker;
    });
    var call = { id: id, text: text, bytes: blocks, sizes: sizes };
    if (blocks.length === 0) return call;
    var pieces = split(text, "\"" + marker + "\"");
    var joined = pieces[0];
    for (var i = 1; i < pieces.length; i++) joined += "#" + (i - 1) + pieces[i];
    call.text = joined;
    return call;
  }

  // Answers a call here, for the shell never sees it whole.
  function refuse(id, reason) {
    var entry = pendingGet(pending, id);
    if (!entry) return;
    pendingDelete(pending, id);
    entry.reject(reason);
  }

  function call(message) {
    return new Promise(function (resolve, reject) {
      // Only the top-level document has a relay; elsewhere nobody would answer.
      if (!topLevel) {
        reject("the shell answers calls only from the top-level document");
        return;
      }
      if (!relay) {
        reject("the shell's relay is missing from this document");
        return;
      }
      var id = newId();
      // The identifier first: a call whose text the shell cannot read is
      // still answered when its identifier came before the fault.
      var full = { id: id };
      for (var key in message) full[key] = message[key];
      // A value that JSON cannot write (a cycle, a BigInt, a throwing
      // getter) throws here, which rejects this call alone.
      var encoded = encode(id, full);
      pendingSet(pending, id, { resolve: resolve, reject: reject });
      if (message.call === "invoke" && typeof message.cmd === "string" && startsWith(message.cmd, "plugin:")) {
        pluginCallsAdd(pluginCalls, id);
      }
      push(waiting, encoded);
      if (!sending) sendNext();
    });
  }

  function later(next) {
    resume = next;
    post(channel.port2, null);
  }

  // The next piece of `call`'s arrays from `block` at `start`, or null when
  // all have gone. An array whose length is no longer its length at the
  // call (its buffer handed elsewhere, or shrunk) is not read: the bytes the
  // call was made with are gone, and the call is refused.
  function pieceOf(call, block, start) {
    if (block >= call.bytes.length) return null;
    var bytes = call.bytes[block];
    var size = call.sizes[block];
    if (lengthOf(bytes) !== size) throw "the call's byte array changed before it was sent";
    var end = min(size, start + kPiece);
    // A copy of its own: a message takes the whole buffer of a view.
    var copy = end === start ? new Bytes(0)
                             : new Bytes(new Bytes(bufferOf(bytes), offsetOf(bytes) + start, end - start));
    return { call: call.id, block: block, at: start, size: size, bytes: copy };
  }

  function sendNext() {
    var call = shift(waiting);
    sending = Boolean(call);
    if (!call) return;
    var block = 0;
    var start = 0;
    (function step() {
      // Whatever throws fails this call alone; the next one goes all the
      // same, so the bridge never stays stuck.
      try {
        var piece = pieceOf(call, block, start);
        if (piece) {
          post(relay, piece);
          start += lengthOf(piece.bytes);
          if (start === piece.size) {
            block++;
            start = 0;
          }
          later(step);
          return;
        }
        var detail = { text: call.text, blocks: call.bytes.length };
        // For the page's own observers of its calls; the relay does not
        // listen to this event.
        defineProperty(detail, "bytes", { value: call.bytes });
        dispatch(document, new PluginEvent("orvel:call", { detail: detail }));
        post(relay, { call: call.id, text: call.text, blocks: call.bytes.length });
      } catch (error) {
        var reason;
        try {
          reason = toText(error);
        } catch (unreadable) {
          reason = "the call could not be sent";
        }
        refuse(call.id, reason);
      }
      sendNext();
    })();
  }

  Object.defineProperty(window, "__ORVEL_IPC__", {
    value: function (id, ok, value) {
      var entry = pendingGet(pending, id);
      if (!entry) {
        console.warn("[orvel] no pending call " + id + "; its answer is dropped");
        return;
      }
      pendingDelete(pending, id);
      (ok ? entry.resolve : entry.reject)(value);
    }
  });

  Object.defineProperty(window, "__ORVEL_EVENT__", {
    value: function (id, name, detail) {
      if (!pluginCallsHas(pluginCalls, id)) return;
      dispatch(window, new PluginEvent(name, { detail: detail }));
    }
  });

  Object.defineProperty(window, "__ORVEL__", {
    value: Object.freeze({
      orvel: Object.freeze({
        invoke: function (cmd, args) {
          return call({ call: "invoke", cmd: cmd, args: args });
        }
      }),
      window: Object.freeze({
        appWindow: Object.freeze({
          startDragging: function () { return call({ call: "startDragging" }); },
          isFullscreen: function () { return call({ call: "isFullscreen" }); },
          setFullscreen: function (on) { return call({ call: "setFullscreen", fullscreen: on }); }
        })
      }),
      shell: Object.freeze({
        open: function (url) { return call({ call: "open", url: url }); }
      })
    })
  });
})();
