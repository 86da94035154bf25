// The MyKad for web pages, one interface over both ways to reach the card on this computer: the
// Tavrin extension (native messaging, no port, no loopback prompt) and the loopback bridge
// (mykad-bridge). Plain ES module, no build step:
//
//   import { MyKad, MyKadError } from "./mykad.js";
//   const card = await MyKad.connect({ bridge: "http://127.0.0.1:24880" });
//   card.channel                                   "extension" or "bridge"
//   await card.readers()                           [{name, card}, ...]
//   await card.read({ fields, photo, reader })     {reader, record, photo?}
//   const off = card.on("card-inserted", ({ reader }) => ...)
//
// Both channels give the same answers; a refusal is a MyKadError with the bridge's HTTP status
// and message (status 0: nothing answers at all).

const NS = "tavrin-mykad";
const DEFAULT_BRIDGE = "http://127.0.0.1:24880";
const EVENTS = ["card-inserted", "card-removed", "reader-added", "reader-removed"];

export class MyKadError extends Error {
  constructor(status, message) {
    super(message);
    this.name = "MyKadError";
    this.status = status;
  }
}

/// The members of a read that the page set, as the bridge's body takes them.
function readBody({ fields, photo, reader } = {}) {
  const body = {};
  if (reader !== undefined) body.reader = reader;
  if (fields !== undefined) body.fields = fields;
  if (photo !== undefined) body.photo = photo;
  return body;
}

class ExtensionChannel {
  constructor(emit) {
    this.kind = "extension";
    this.emit = emit;
    // Every channel on the page shares the content script's one port, and so its answers: ids
    // start at a random place so that two channels (two scripts, two copies of this module)
    // never take each other's.
    this.nextId = Math.floor(Math.random() * 2 ** 31) * 2 ** 20 + 1;
    this.pending = new Map();
    this.target = location.origin === "null" ? "*" : location.origin;
    this.onMessage = (event) => {
      const data = event.data;
      if (event.source !== window || data === null || typeof data !== "object" ||
          data.ns !== NS || data.from !== "extension" || data.message === null ||
          typeof data.message !== "object") {
        return;
      }
      this.receive(data.message);
    };
    window.addEventListener("message", this.onMessage);
  }

  ask(type, body = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      window.postMessage({ ns: NS, from: "page", message: { ...body, id, type } }, this.target);
    });
  }

  forget(promise, ms) {
    return Promise.race([promise, new Promise((_, reject) =>
      setTimeout(() => reject(new MyKadError(0, "The Tavrin extension did not answer.")), ms))]);
  }

  receive(message) {
    if (typeof message.event === "string") {
      this.emit(message.event, { reader: message.reader });
      return;
    }
    if (typeof message.disconnected === "string") {
      const error = new MyKadError(503, "The card host is not available: " + message.disconnected);
      for (const { reject } of this.pending.values()) reject(error);
      this.pending.clear();
      this.emit("error", error);
      return;
    }
    const waiting = this.pending.get(message.id);
    if (!waiting) return;
    this.pending.delete(message.id);
    if (message.error) {
      waiting.reject(new MyKadError(message.error.status, message.error.message));
    } else {
      waiting.resolve(message.ok);
    }
  }

  health() { return this.ask("health"); }
  async readers() { return (await this.ask("readers")).readers; }
  read(options) { return this.ask("read", readBody(options)); }
  watch() { return this.ask("watch"); }
  close() { window.removeEventListener("message", this.onMessage); }
}

class BridgeChannel {
  constructor(url, emit) {
    this.kind = "bridge";
    this.url = url.replace(/\/+$/, "");
    this.emit = emit;
    this.events = null;
  }

  async ask(path, options) {
    let response;
    try {
      response = await fetch(this.url + path, options);
    } catch {
      throw new MyKadError(0, "The card bridge is not running on this computer (nothing answers at " +
                           this.url + ").");
    }
    let body;
    try {
      body = await response.json();
    } catch {
      throw new MyKadError(response.status, "The card bridge's answer is not JSON.");
    }
    if (!response.ok) {
      throw new MyKadError(response.status, String(body.error));
    }
    return body;
  }

  health() { return this.ask("/v1/health"); }
  async readers() { return (await this.ask("/v1/readers")).readers; }
  read(options) {
    return this.ask("/v1/read", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(readBody(options)),
    });
  }
  watch() {
    if (this.events) return Promise.resolve({});
    this.events = new EventSource(this.url + "/v1/events");
    for (const name of EVENTS) {
      this.events.addEventListener(name, (e) => this.emit(name, JSON.parse(e.data)));
    }
    this.events.onerror = () => {
      if (this.events && this.events.readyState === EventSource.CLOSED) {
        this.events = null;
        this.emit("error", new MyKadError(0, "The card bridge is not running on this computer " +
                                          "(nothing answers at " + this.url + ")."));
      }
    };
    return Promise.resolve({});
  }
  close() {
    if (this.events) this.events.close();
    this.events = null;
  }
}

class Card {
  constructor(makeChannel) {
    this.listeners = new Map();
    this.watching = null;
    this.channelImpl = makeChannel((name, detail) => {
      for (const fn of this.listeners.get(name) || []) fn(detail);
    });
  }

  get channel() { return this.channelImpl.kind; }
  health() { return this.channelImpl.health(); }
  readers() { return this.channelImpl.readers(); }
  read(options = {}) { return this.channelImpl.read(options); }

  /// Calls `fn` on each event of `name` ("card-inserted", "card-removed", "reader-added",
  /// "reader-removed", or "error" when the channel is lost); returns the function that stops it.
  on(name, fn) {
    if (!this.listeners.has(name)) this.listeners.set(name, new Set());
    this.listeners.get(name).add(fn);
    if (EVENTS.includes(name) && this.watching === null) {
      this.watching = this.channelImpl.watch().catch((error) => {
        this.watching = null;
        for (const listener of this.listeners.get("error") || []) listener(error);
      });
    }
    return () => this.listeners.get(name).delete(fn);
  }

  close() { this.channelImpl.close(); }
}

export const MyKad = {
  /// The extension when it answers within `wait` ms, else the bridge at `bridge`. `prefer`
  /// "bridge" skips the extension; "extension" never falls back, and gives the browser up to
  /// 5 s by default to start the host.
  async connect({ bridge = DEFAULT_BRIDGE, prefer, wait = prefer === "extension" ? 5000 : 300 } = {}) {
    if (prefer !== "bridge") {
      let extension = null;
      const card = new Card((emit) => (extension = new ExtensionChannel(emit)));
      try {
        await extension.forget(extension.health(), wait);
        return card;
      } catch (error) {
        card.close();
        if (prefer === "extension") throw error;
      }
    }
    return new Card((emit) => new BridgeChannel(bridge, emit));
  },
};
