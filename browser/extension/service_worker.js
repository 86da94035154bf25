// Holds one native messaging port to mykad-host for each page that talks to the extension, and
// passes that page's messages on with the origin the browser gives for it, written over any
// "origin" the page put there. A page inside a frame also gets "top", the origin of the tab's
// top-level page, so that the host can refuse a granted page framed by one that is not; a
// top-level page's messages carry none, whatever the page wrote. When the page goes, its host
// goes with it.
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

// The origin of the tab's top-level page for a sender inside a frame; null for the top-level
// page itself. A browser that keeps the tab's address from the extension gives "null", which no
// grant names.
function topOriginOf(sender) {
  if (sender.frameId === 0) {
    return null;
  }
  try {
    return new URL(sender.tab.url).origin;
  } catch {
    return "null";
  }
}

chrome.runtime.onConnect.addListener((page) => {
  if (page.name !== NS || !page.sender) {
    page.disconnect();
    return;
  }
  const origin = originOf(page.sender);
  const top = topOriginOf(page.sender);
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
    const asked = { ...message, origin };
    delete asked.top;
    if (top !== null) {
      asked.top = top;
    }
    hostPort().postMessage(asked);
  });
  page.onDisconnect.addListener(() => {
    if (host !== null) {
      host.disconnect();
      host = null;
    }
  });
});
