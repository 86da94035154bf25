// Holds one native messaging port to mykad-host for each page that talks to the extension, and
// passes that page's messages on with the origin the browser gives for it, written over any
// "origin" the page put there. When the page goes, its host goes with it.
"use strict";

const NS = "tavrin-mykad";
const HOST = "org.tavrin.mykad";

function originOf(sender) {
  if (typeof sender.origin === "string") {
    return sender.origin;
  }
  try {
    return new URL(sender.url).origin;
  } catch {
    return "null"; // never granted
  }
}

chrome.runtime.onConnect.addListener((page) => {
  if (page.name !== NS || !page.sender) {
    page.disconnect();
    return;
  }
  const origin = originOf(page.sender);
  let host = null;

  function hostPort() {
    if (host !== null) {
      return host;
    }
    host = chrome.runtime.connectNative(HOST);
    host.onMessage.addListener((message) => page.postMessage(message));
    host.onDisconnect.addListener(() => {
      const why = chrome.runtime.lastError?.message || "The card host ended.";
      host = null;
      try {
        page.postMessage({ disconnected: why });
      } catch {
        // The page has gone too.
      }
    });
    return host;
  }

  page.onMessage.addListener((message) => {
    if (message === null || typeof message !== "object" || Array.isArray(message)) {
      return;
    }
    hostPort().postMessage({ ...message, origin });
  });
  page.onDisconnect.addListener(() => {
    if (host !== null) {
      host.disconnect();
      host = null;
    }
  });
});
