// Runs at the creation of every document of the main window, before the
// page's own scripts. The declarations below are page globals on purpose: the
// listeners look the functions up by name when they run, so a page may
// replace them. Everything else is installed once the content is parsed,
// because the shell's bridge does not exist before then.

const shortcuts = {
  "[": () => window.history.back(),
  "]": () => window.history.forward(),
  "-": () => zoomOut(),
  "=": () => zoomIn(),
  "+": () => zoomIn(),
  "0": () => setZoom("100%"),
  r: () => window.location.reload(),
  ArrowUp: () => window.scrollTo(0, 0),
  ArrowDown: () => window.scrollTo(0, document.body.scrollHeight),
};

function setZoom(zoom) {
  const html = document.getElementsByTagName("html")[0];
  html.style.zoom = zoom;
  window.localStorage.setItem("htmlZoom", zoom);
}

function zoomCommon(zoomChange) {
  const currentZoom = window.localStorage.getItem("htmlZoom") || "100%";
  setZoom(zoomChange(currentZoom));
}

function zoomIn() {
  zoomCommon((currentZoom) => `${Math.min(parseInt(currentZoom) + 10, 200)}%`);
}

function zoomOut() {
  zoomCommon((currentZoom) => `${Math.max(parseInt(currentZoom) - 10, 30)}%`);
}

function handleShortcut(event) {
  if (Object.prototype.hasOwnProperty.call(shortcuts, event.key)) {
    event.preventDefault();
    shortcuts[event.key]();
  }
}

function setDefaultZoom() {
  const htmlZoom = window.localStorage.getItem("htmlZoom");
  if (htmlZoom) {
    setZoom(htmlZoom);
  }
}

function isDownloadLink(url) {
  const fileExtensions = [
    "3gp", "7z", "ai", "apk", "avi", "bmp", "csv", "dmg", "doc", "docx",
    "fla", "flv", "gif", "gz", "gzip", "ico", "iso", "indd", "jar", "jpeg",
    "jpg", "m3u8", "mov", "mp3", "mp4", "mpa", "mpg", "mpeg", "msi", "odt",
    "ogg", "ogv", "pdf", "png", "ppt", "pptx", "psd", "rar", "raw", "rss",
    "svg", "swf", "tar", "tif", "tiff", "ts", "txt", "wav", "webm", "webp",
    "wma", "wmv", "xls", "xlsx", "xml", "zip", "json", "yaml", "7zip", "mkv",
  ];
  const downloadLinkPattern = new RegExp(`\\.(${fileExtensions.join("|")})$`, "i");
  return downloadLinkPattern.test(url);
}

// Link clicks on this host are never turned into native downloads.
function externalDownLoadLink() {
  return ["example.net"].indexOf(window.location.hostname) !== -1;
}

// Every link click on this host goes to the system browser.
function externalTargetLink() {
  return ["example.org"].indexOf(window.location.hostname) !== -1;
}

function getFilenameFromUrl(url) {
  const urlPath = new URL(url).pathname;
  return urlPath.substring(urlPath.lastIndexOf("/") + 1);
}

document.addEventListener("DOMContentLoaded", () => {
  const orvel = window.__ORVEL__;
  const appWindow = orvel.window.appWindow;
  const invoke = orvel.orvel.invoke;

  // The drag bar has a size only where the style script gives it one.
  if (!document.getElementById("wexo-top-dom")) {
    const topDom = document.createElement("div");
    topDom.id = "wexo-top-dom";
    document.body.appendChild(topDom);
  }
  const dragBar = document.getElementById("wexo-top-dom");
  dragBar.addEventListener("touchstart", () => {
    appWindow.startDragging();
  });
  dragBar.addEventListener("mousedown", (event) => {
    event.preventDefault();
    // The second press of a double click belongs to the full-screen toggle.
    if (event.buttons === 1 && event.detail !== 2) {
      appWindow.startDragging();
    }
  });
  dragBar.addEventListener("dblclick", () => {
    appWindow.isFullscreen().then((fullscreen) => {
      appWindow.setFullscreen(!fullscreen);
    });
  });

  const config = window.wexoConfig;
  const shortcutsDisabled = Boolean(config) && config.disabled_web_shortcuts === true;
  if (!shortcutsDisabled) {
    document.addEventListener("keyup", (event) => {
      if (/windows|linux/i.test(navigator.userAgent) && event.ctrlKey) {
        handleShortcut(event);
      }
      if (/macintosh|mac os x/i.test(navigator.userAgent) && event.metaKey) {
        handleShortcut(event);
      }
    });
  }

  const handleExternalLink = (url) => {
    orvel.shell.open(url);
  };

  const handleDownloadLink = (url, filename) => {
    invoke("download_file", { params: { url, filename } });
  };

  const isDownloadRequired = (url, anchorElement, event) =>
    Boolean(anchorElement.download) || event.metaKey || event.ctrlKey || isDownloadLink(url);

  // Blob and data addresses carry their bytes with them; a native fetch of
  // them could not work.
  const isSpecialDownload = (url) => ["blob", "data"].some((prefix) => url.startsWith(prefix));

  // An SVG anchor's href is an animated value holding the address text.
  const anchorAddress = (anchorElement) => {
    const href = anchorElement.href;
    if (typeof href === "string") return href;
    const text = href && typeof href.baseVal === "string" ? href.baseVal : "";
    if (!text) return "";
    try {
      return new URL(text, document.baseURI).href;
    } catch (error) {
      return "";
    }
  };

  // Capture phase, so that it runs before the page's own handlers of the link.
  const detectAnchorElementClick = (event) => {
    // A click may be dispatched on the document or a text node, which have
    // no ancestors to search.
    const anchorElement = event.target instanceof Element ? event.target.closest("a") : null;
    if (!anchorElement) {
      return;
    }
    const href = anchorAddress(anchorElement);
    if (!href) {
      return;
    }
    // The one window is the whole application: no link may open another.
    // (An SVG anchor's target property cannot be assigned; its attribute can.)
    anchorElement.setAttribute("target", "_self");
    const absoluteUrl = new URL(href).href;
    const filename = anchorElement.download || getFilenameFromUrl(absoluteUrl);
    if (externalTargetLink()) {
      event.preventDefault();
      handleExternalLink(absoluteUrl);
      return;
    }
    if (
      isDownloadRequired(absoluteUrl, anchorElement, event) &&
      !externalDownLoadLink() &&
      !isSpecialDownload(absoluteUrl)
    ) {
      event.preventDefault();
      handleDownloadLink(absoluteUrl, filename);
    }
  };
  document.addEventListener("click", detectAnchorElementClick, true);

  // Keeps what each blob address was made from, so that a script-made link to
  // it can be saved from the page's own bytes.
  const collectUrlToBlobs = () => {
    const backupCreateObjectURL = window.URL.createObjectURL;
    window.blobToUrlCaches = new Map();
    window.URL.createObjectURL = (blob) => {
      const url = backupCreateObjectURL.call(window.URL, blob);
      window.blobToUrlCaches.set(url, blob);
      return url;
    };
  };

  // Bytes of a blob read at a time: one read of a large blob holds the page
  // while the engine puts the whole buffer together.
  const blobSlice = 1 << 22;

  // The bytes go to the bridge as they were read, a typed array per slice:
  // each travels beside the call's text, where an array of one number per
  // byte would hold the page for seconds on a large file, and one array of
  // the whole size would hold it while it is made.
  const convertBlobUrlToBinary = async (blobUrl) => {
    const blob = window.blobToUrlCaches.get(blobUrl);
    // An address made for a media source stands for no bytes: nothing is
    // sent, rather than an empty file reported as saved.
    if (!(blob instanceof Blob)) {
      throw new TypeError(`${blobUrl} stands for no bytes that can be read`);
    }
    const slices = [];
    for (let at = 0; at < blob.size; at += blobSlice) {
      slices.push(new Uint8Array(await blob.slice(at, at + blobSlice).arrayBuffer()));
    }
    return slices;
  };

  // Characters of a data address decoded at a time: the page runs between
  // slices, and a small address is decoded in one.
  const dataSlice = 1 << 20;

  const hexValue = (code) => {
    const lower = code | 0x20;
    if (code >= 0x30 && code <= 0x39) return code - 0x30;
    return lower >= 0x61 && lower <= 0x66 ? lower - 0x57 : -1;
  };

  // Percent-decodes in place (the result is never longer), as the whole
  // text would be: its bytes, and unless `last`, the bytes of an escape that
  // the end may have cut (from its "%" on), left for the next slice.
  const percentDecoded = (encoded, last) => {
    let length = 0;
    for (let i = 0; i < encoded.length; i++) {
      if (!last && encoded[i] === 0x25 && i + 2 >= encoded.length) {
        return { bytes: encoded.subarray(0, length), rest: encoded.slice(i) };
      }
      const high = encoded[i] === 0x25 && i + 2 < encoded.length ? hexValue(encoded[i + 1]) : -1;
      const low = high >= 0 ? hexValue(encoded[i + 2]) : -1;
      if (low >= 0) {
        encoded[length++] = high * 16 + low;
        i += 2;
      } else {
        encoded[length++] = encoded[i];
      }
    }
    return { bytes: encoded.subarray(0, length), rest: null };
  };

  // Characters with codes 0 to 255 as bytes.
  const latin1Bytes = (text) => {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  };

  const bytesAsLatin1 = (bytes) => {
    let text = "";
    // In slices: one call with millions of arguments would overflow the stack.
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return text;
  };

  const joined = (parts) => {
    const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  };

  // The bytes of a data address by its own rules: percent-decoded, then
  // base64-decoded only when its media type says ";base64"; null when they
  // cannot be decoded; the fragment is no part of the data. A generator
  // that stops between slices, and returns the bytes as a Uint8Array.
  function* dataUriBytes(dataURI) {
    const hash = dataURI.indexOf("#");
    const data = hash < 0 ? dataURI : dataURI.slice(0, hash);
    const comma = data.indexOf(",");
    if (comma < 0) {
      return null;
    }
    const base64 = /;[ ]*base64$/i.test(data.slice("data:".length, comma).trim());
    const encoder = new TextEncoder();
    const parts = [];
    // Base64 text not yet decoded: its last four characters wait for the
    // end, where padding may stand, so each slice decodes as the whole would.
    let pending = "";
    const decode = (text) => {
      try {
        parts.push(latin1Bytes(window.atob(text)));
        return true;
      } catch (error) {
        return false;
      }
    };
    // An escape that a slice's end may have cut waits for the next slice.
    let cut = null;
    for (let start = comma + 1; start < data.length; ) {
      if (start > comma + 1) {
        yield;
      }
      let end = Math.min(data.length, start + dataSlice);
      // A slice cuts no UTF-16 pair, which would encode as two wrong characters.
      const lastCode = data.charCodeAt(end - 1);
      if (lastCode >= 0xd800 && lastCode <= 0xdbff && end < data.length) end += 1;
      const encoded = encoder.encode(data.slice(start, end));
      const decoded = percentDecoded(cut ? joined([cut, encoded]) : encoded, end === data.length);
      const bytes = decoded.bytes;
      cut = decoded.rest;
      start = end;
      if (!base64) {
        parts.push(bytes);
        continue;
      }
      pending += bytesAsLatin1(bytes).replace(/[\t\n\f\r ]/g, "");
      const ready = Math.max(0, pending.length - 4) & ~3;
      // Padding before the last group: the whole text is no base64.
      if (ready > 0 && (pending.lastIndexOf("=", ready - 1) >= 0 || !decode(pending.slice(0, ready)))) {
        return null;
      }
      pending = pending.slice(ready);
    }
    if (base64 && !decode(pending)) {
      return null;
    }
    return joined(parts);
  }

  const downloadFromDataUri = (binary, filename) => {
    invoke("download_file_by_binary", { params: { filename, binary } });
  };

  // The rest of a large data address's decoding, a slice per task. What
  // does not decode is handed to the web view as it stands, through an
  // anchor of its own that no listener of this script takes.
  const finishDataDownload = async (decoding, anchorEle, filename) => {
    let step;
    do {
      await new Promise((resolve) => setTimeout(resolve, 0));
      step = decoding.next();
    } while (!step.done);
    if (step.value) {
      downloadFromDataUri(step.value, filename);
      return;
    }
    const plain = createEle.call(document, "a");
    plain.href = anchorEle.href;
    if (anchorEle.hasAttribute("download")) {
      plain.setAttribute("download", anchorEle.getAttribute("download"));
    }
    document.body.appendChild(plain);
    plain.click();
    plain.remove();
  };

  const downloadFromBlobUrl = async (blobUrl, filename) => {
    const binary = await convertBlobUrlToBinary(blobUrl);
    invoke("download_file_by_binary", { params: { filename, binary } });
  };

  // Pages that save a file make an anchor, point it at the bytes and click
  // it; only anchors made this way get the listener.
  const createEle = document.createElement;
  const detectDownloadByCreateAnchor = () => {
    document.createElement = (el) => {
      if (el !== "a") {
        return createEle.call(document, el);
      }
      const anchorEle = createEle.call(document, el);
      anchorEle.addEventListener(
        "click",
        (event) => {
          const url = anchorEle.href;
          const filename = anchorEle.download || getFilenameFromUrl(url);
          // Once the bytes are taken the click is cancelled: the web view
          // must not save them a second time, nor show the blob in place of
          // the application.
          const decoding = url.startsWith("data:") ? dataUriBytes(url) : null;
          const decoded = decoding ? decoding.next() : null;
          if (window.blobToUrlCaches.has(url)) {
            event.preventDefault();
            downloadFromBlobUrl(url, filename);
          } else if (decoded && !decoded.done) {
            event.preventDefault();
            finishDataDownload(decoding, anchorEle, filename);
          } else if (decoded && decoded.value) {
            event.preventDefault();
            downloadFromDataUri(decoded.value, filename);
          } else if (decoded) {
            // Undecodable: the web view's own download saves it as it is.
          } else if (isDownloadLink(url) || anchorEle.host !== window.location.host) {
            event.preventDefault();
            handleExternalLink(url);
          }
        },
        true
      );
      return anchorEle;
    };
  };

  collectUrlToBlobs();
  detectDownloadByCreateAnchor();

  // A fragment alone ("#", "#x") names no page: pages pass one as a
  // placeholder, as they pass "", and give the window its address later.
  // (The address parser skips leading spaces and control characters.)
  const isFragmentOnly = (address) => /^[\u0000-\u0020]*#/.test(address);

  // Whether the engine would show nothing but its own empty document.
  const opensNoAddress = (url) => {
    const address = url === undefined ? "" : String(url);
    if (address === "" || isFragmentOnly(address)) return true;
    try {
      return /^about:blank([?#]|$)/.test(new URL(address).href);
    } catch (error) {
      return false; // relative: an address of the page's
    }
  };

  // A pop-up with a size replaces the page; one without goes to the system
  // browser, except the sign-in pop-up, which is left to the web view alone.
  // A pop-up without an address gets one later, if at all, and the shell
  // routes it then: sending it anywhere now would open a wrong page or
  // reload this one, losing what the user has not saved.
  // Windows opened without an address, by the name the page gave them.
  const namedEmptyWindows = new Map();
  const originalWindowOpen = window.open;
  window.open = function (url, name, specs) {
    const features = specs === undefined ? "" : String(specs);
    const target = name === undefined ? "" : String(name);
    const noAddress = opensNoAddress(url);
    if (name === "AppleAuthentication" || noAddress) {
      // Nothing of ours: the previous window.open below handles it.
    } else if (features.includes("height=") || features.includes("width=")) {
      location.href = url;
    } else {
      const baseUrl = window.location.origin + window.location.pathname;
      const hrefUrl = new URL(url, baseUrl);
      handleExternalLink(hrefUrl.href);
    }
    // An address for a window of that name that is still waiting for its
    // own: the address has been handled above, once. Navigating the window
    // by its name would also cancel an address the page has just given it.
    const emptyWindow = namedEmptyWindows.get(target);
    if (!noAddress && name !== "AppleAuthentication" && emptyWindow && !emptyWindow.closed) {
      return emptyWindow;
    }
    // The engine would take a fragment for this page's own address.
    const given = noAddress && url !== undefined && isFragmentOnly(String(url)) ? "" : url;
    const opened = originalWindowOpen.call(window, given, name, specs);
    if (noAddress && opened && target !== "" && !/^_(blank|self|parent|top)$/i.test(target)) {
      namedEmptyWindows.set(target, opened);
    }
    return opened;
  };

  // Local storage can be refused to a page; the rest must still be installed.
  try {
    setDefaultZoom();
  } catch (error) {
    console.error(error);
  }

  // Key presses that an input method handles (keyCode 229) must not reach the
  // page: the Enter that confirms a candidate would otherwise submit a form.
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.keyCode === 229) {
        event.stopPropagation();
      }
    },
    true
  );
});
