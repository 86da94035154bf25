// A message relay and nothing more: it passes the page's window.postMessage messages of the
// "tavrin-mykad" namespace to the extension's service worker, and the answers back. It reads
// nothing of the page; which origin may have what is decided by the host's grants, against the
// origin the browser reports, never one the page writes.
"use strict";

(() => {
  const NS = "tavrin-mykad";
  // Answers go to this document only; an opaque origin ("null") cannot be named as a target.
  const target = window.location.origin === "null" ? "*" : window.location.origin;
  let port = null;

  function connect() {
    port = chrome.runtime.connect({ name: NS });
    port.onMessage.addListener((message) => {
      window.postMessage({ ns: NS, from: "extension", message }, target);
    });
    port.onDisconnect.addListener(() => {
      port = null;
    });
  }

  window.addEventListener("message", (event) => {
    // Only this document's own messages: not another frame's or window's.
    if (event.source !== window || event.origin !== window.location.origin) {
      return;
    }
    const data = event.data;
    if (data === null || typeof data !== "object" || data.ns !== NS || data.from !== "page") {
      return;
    }
    const message = data.message;
    if (message === null || typeof message !== "object" || Array.isArray(message)) {
      return;
    }
    if (port === null) {
      connect();
    }
    port.postMessage(message);
  });
})();
