// The page side of the shell's bridge. Calls travel as JSON text to the relay
// of the isolated world, which alone can reach the shell; answers come back
// through window.__ORVEL_IPC__.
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

  function newId() {
    var words = crypto.getRandomValues(new Uint32Array(4));
    var id = "";
    for (var i = 0; i < words.length; i++) id += ("0000000" + words[i].toString(16)).slice(-8);
    return id;
  }

  function call(message) {
    return new Promise(function (resolve, reject) {
      // Only the top-level document has a relay; elsewhere nobody would answer.
      if (!topLevel) {
        reject("the shell answers calls only from the top-level document");
        return;
      }
      var id = newId();
      message.id = id;
      pendingSet(pending, id, { resolve: resolve, reject: reject });
      if (message.call === "invoke" && typeof message.cmd === "string" && startsWith(message.cmd, "plugin:")) {
        pluginCallsAdd(pluginCalls, id);
      }
      document.dispatchEvent(new CustomEvent("orvel:call", { detail: JSON.stringify(message) }));
    });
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
