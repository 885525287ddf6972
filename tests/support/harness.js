// The test driver, served by the test site at /harness.js. A test page
// includes it with <script src="/harness.js"></script>. Once the document's
// content has been parsed (and every DOMContentLoaded listener has run) it
// announces the document to the site and long-polls it for scripts to
// evaluate, posting back each result.
//
// It gives the page `window.harness`:
//   harness.report(kind, data)  POST /report {kind, data, href}
//   harness.recordBridgeCalls() report every call of the shell's bridge as
//                               {kind: "bridge", data: {call, cmd, args, url}}
// It uses nothing but fetch, so it does not disturb what the program's own
// page scripts replace (document.createElement, window.open, ...).
(function () {
  "use strict";
  let docId = Date.now().toString(36) + Math.random().toString(36).slice(2);
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const originalFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;

  function post(path, body) {
    return originalFetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: stringify(body),
      keepalive: true,
    });
  }

  function plain(value) {
    if (value === undefined) return null;
    try {
      return JSON.parse(stringify(value));
    } catch (error) {
      return String(value);
    }
  }

  const harness = {
    docId,
    report(kind, data) {
      return post("/report", { kind, data: plain(data), href: location.href });
    },
    // The bridge is frozen, so its calls are observed on their way out: it
    // announces each one, as it sends it, as an "orvel:call" event on the document.
    recordBridgeCalls() {
      document.addEventListener("orvel:call", (event) => {
        try {
          harness.report("bridge", harness.decodeBridgeCall(event.detail));
        } catch (error) {
          harness.report("bridge-unreadable", String(event.detail && event.detail.text));
        }
      });
    },
    // A call as the bridge hands it to its relay, {text, bytes}: JSON text
    // in which a bare #N (outside any string) stands for byte array N.
    decodeBridgeCall(detail) {
      const text = detail.text;
      let out = "";
      let inString = false;
      for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (inString) {
          out += c;
          if (c === "\\") out += text[++i];
          else if (c === '"') inString = false;
        } else if (c === "#") {
          let end = i + 1;
          while (end < text.length && text[end] >= "0" && text[end] <= "9") end++;
          out += JSON.stringify(Array.from(detail.bytes[Number(text.slice(i + 1, end))]));
          i = end - 1;
        } else {
          if (c === '"') inString = true;
          out += c;
        }
      }
      return JSON.parse(out);
    },
  };
  window.harness = harness;

  async function serve() {
    for (;;) {
      let response;
      try {
        response = await originalFetch("/__harness/poll?doc=" + docId, { cache: "no-store" });
      } catch (error) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        continue;
      }
      if (response.status === 404) return;
      if (response.status !== 200) continue;
      const job = await response.json();
      let reply;
      try {
        const value = await new AsyncFunction(job.code)();
        reply = { id: job.id, ok: true, value: plain(value) };
      } catch (error) {
        reply = { id: job.id, ok: false, error: String((error && error.stack) || error) };
      }
      try {
        await post("/__harness/result", reply);
      } catch (error) {
        // The document is going away; the test's wait times out and says so.
      }
    }
  }

  async function announce() {
    await post("/__harness/hello", { doc: docId, href: location.href, title: document.title });
    serve();
  }

  // A document restored from the back-forward cache is shown again without
  // being parsed again: it announces itself anew, as a new visit.
  window.addEventListener("pageshow", (event) => {
    if (event.persisted) {
      docId = Date.now().toString(36) + Math.random().toString(36).slice(2);
      harness.docId = docId;
      announce();
    }
  });

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", () => setTimeout(announce, 0));
  } else {
    setTimeout(announce, 0);
  }
})();
