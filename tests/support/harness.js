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

  // A fetch under way when a navigation of this document turns into a
  // download never settles: the engine stops it without a word, though the
  // site may have answered (a fetch started afterwards works). So no wait of
  // the driver's is left to a single fetch: one not settled within
  // LOST_AFTER_MS is given up and made again. The site holds a poll for
  // POLL_SECONDS at most; a script handed to a poll given up is handed again
  // (each poll says which one the page last received), and the site keeps
  // the first of a result posted twice.
  const POLL_SECONDS = 2;
  const LOST_AFTER_MS = POLL_SECONDS * 1000 + 3000;
  const LOST = Symbol("lost");
  const UNKNOWN = Symbol("unknown document");

  function unlessLost(promise) {
    let timer;
    const lost = new Promise((resolve) => {
      timer = setTimeout(resolve, LOST_AFTER_MS, LOST);
    });
    return Promise.race([promise, lost]).finally(() => clearTimeout(timer));
  }

  async function nextJob(id, taken) {
    const aborter = new AbortController();
    const response = await unlessLost(originalFetch(
      "/__harness/poll?doc=" + id + "&taken=" + taken + "&wait=" + POLL_SECONDS,
      { cache: "no-store", signal: aborter.signal }));
    if (response === LOST) {
      aborter.abort();
      return null;
    }
    if (response.status === 404) return UNKNOWN;
    if (response.status !== 200) return null;
    const job = await unlessLost(response.json());
    if (job === LOST) aborter.abort();
    return job === LOST ? null : job;
  }

  async function deliver(reply) {
    for (;;) {
      try {
        if ((await unlessLost(post("/__harness/result", reply))) !== LOST) return;
      } catch (error) {
        return; // The document is going away; the test's wait times out and says so.
      }
    }
  }

  // One loop per announcement: a document restored from the back-forward
  // cache polls under its new id only.
  async function serve(id) {
    let taken = "";
    while (id === docId) {
      let job;
      try {
        job = await nextJob(id, taken);
      } catch (error) {
        await new Promise((resolve) => setTimeout(resolve, 200));
        continue;
      }
      if (job === UNKNOWN) return;
      if (job === null) continue;
      taken = job.id;
      let reply;
      try {
        const value = await new AsyncFunction(job.code)();
        reply = { id: job.id, ok: true, value: plain(value) };
      } catch (error) {
        reply = { id: job.id, ok: false, error: String((error && error.stack) || error) };
      }
      await deliver(reply);
    }
  }

  async function announce() {
    const id = docId;
    await post("/__harness/hello", { doc: id, href: location.href, title: document.title });
    serve(id);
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
