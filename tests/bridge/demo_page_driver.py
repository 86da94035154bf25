#!/usr/bin/python3
"""Drives the demo registration page in headless Chromium, for BrowserTest.cpp and script/demo.

usage: demo_page_driver.py SOURCE_DIR BRIDGE_URL
       demo_page_driver.py --extension SOURCE_DIR HOST_MANIFEST
       demo_page_driver.py --fallback SOURCE_DIR BRIDGE_URL
       demo_page_driver.py --check PAGE_URL [HOST_MANIFEST]
       demo_page_driver.py --flood SOURCE_DIR BRIDGE_URL
       demo_page_driver.py --frames SOURCE_DIR HOST_MANIFEST
       demo_page_driver.py --malay SOURCE_DIR BRIDGE_URL

The page is SOURCE_DIR/bridge/demo/index.html (it imports SOURCE_DIR/browser/mykad.js), served on
http://127.0.0.1:8000 (an origin granted everything), :8001 (not granted), :8002 (granted
"name" and "nric" only) and :8003 (for --frames: granted "nric" inside any page). Each mode
prints, one line each:

  (bridge)     waiting, form {json} as the card fills the page through BRIDGE_URL, then
               foreign {json}: what a fetch from :8001 got
  --extension  Chromium with browser/extension loaded and HOST_MANIFEST as its native messaging
               host, the page told to use the extension: waiting, form {json}, read {json} (a
               whole read through mykad.js), foreign {json} (what :8001 got, also when its message
               claims :8000), narrow {json} (what :8002 got asking for a field it lacks)
  --fallback   Chromium without the extension, the page left to choose: form {json} (the card
               already in), read {json} (the same whole read, through the bridge)
  --flood      a page of :8001 aims 9 frames and 9 images at BRIDGE_URL/v1/events and stays
               open; then a page of :8000, in a tab of its own, opens an EventSource there:
               flooding (the refused page in place), listening {json} (the stream open, or its
               error), event {json} (the first event it got, or a timeout)
  --frames     Chromium with the extension as for --extension: frames {json}, for each case of
               FRAMES (a page of one origin inside a frame of a page of another, or a top-level
               page claiming a top of its own) what its read of "nric" got
  --malay      Chromium speaking Malay, 1280 pixels wide: silent {json} (the page with nothing
               answering at its bridge: its status and the channel line), answered {json} (the
               same through BRIDGE_URL once the bridge has answered), labels {json} (each field
               label's text and the lines it takes)
  --check      (script/demo --web) loads PAGE_URL, with the extension when HOST_MANIFEST is
               given, waits for the form to fill from the card already inserted, prints the status
               line and exits 0, or 1 if the form did not fill.
Exits 3 with "unavailable: REASON" when Chromium, its driver or Selenium is missing.
"""
import functools
import http.server
import json
import os
import shutil
import sys
import tempfile
import threading

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
NS = "tavrin-mykad"
PAGE = "/bridge/demo/index.html"


def unavailable(reason):
    print("unavailable: " + reason, flush=True)
    sys.exit(3)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    unavailable("python3-selenium is not installed")
for program in (CHROMIUM, DRIVER):
    if shutil.which(program) is None:
        unavailable(program + " is not installed")

HERE = os.path.dirname(os.path.abspath(__file__))
EXTENSION = os.path.join(os.path.dirname(os.path.dirname(HERE)), "browser", "extension")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    for port in (8000, 8001, 8002, 8003):
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", port), functools.partial(QuietHandler, directory=directory))
        threading.Thread(target=server.serve_forever, daemon=True).start()


def start_browser(profile, host_manifest=None, language=None):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    if language:
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
    flags = ["--lang=" + language, "--window-size=1280,1024"] if language else []
    flags += ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--user-data-dir=" + profile]
    if host_manifest:
        # A user-level host: Chromium looks in the profile's NativeMessagingHosts folder.
        hosts = os.path.join(profile, "NativeMessagingHosts")
        os.makedirs(hosts)
        shutil.copy(host_manifest, os.path.join(hosts, "org.tavrin.mykad.json"))
        flags += ["--load-extension=" + EXTENSION, "--disable-extensions-except=" + EXTENSION]
        options.add_experimental_option("excludeSwitches", ["disable-extensions"])
    for flag in flags:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(DRIVER), options=options)


def state(browser):
    return browser.find_element("id", "status").get_attribute("data-state")


def form(browser):
    values = browser.execute_script(
        "const out = {}; for (const box of document.querySelectorAll('form input'))"
        " out[box.id] = box.value; return out;")
    return {
        "state": state(browser),
        "status": browser.find_element("id", "status").text,
        "channel": browser.find_element("id", "channel").get_attribute("data-channel"),
        "values": values,
        "photo": browser.find_element("id", "photo").get_attribute("src"),
    }


def in_page(browser, body, *args):
    """Runs `body` (an async function's body, with mykad.js as `lib`) in the page."""
    return browser.execute_async_script(
        "const done = arguments[arguments.length - 1]; const args = arguments;"
        "import('/browser/mykad.js').then(async (lib) => {" + body + "})"
        ".then(done, (e) => done({thrown: String(e)}));", *args)


# A read through mykad.js: its answer, or the MyKadError's status and message.
READ = """
  const card = await lib.MyKad.connect({prefer: args[0], bridge: args[1]});
  try {
    return {channel: card.channel, answer: await card.read(args[2])};
  } catch (e) {
    return {channel: card.channel, status: e.status, message: e.message};
  }
"""

# The raw relay, as a page could use it without mykad.js: the message args[0] as the page wrote
# it, and the extension's answer to its id.
RAW = """
  return await new Promise((resolve) => {
    window.addEventListener("message", (e) => {
      const d = e.data;
      if (d && d.ns === "%s" && d.from === "extension" && d.message.id === args[0].id) resolve(d.message);
    });
    window.postMessage({ns: "%s", from: "page", message: args[0]}, location.origin);
    setTimeout(() => resolve("no answer"), 10000);
  });
""" % (NS, NS)


# A page's EventSource on the bridge, its first event kept for the driver to collect.
LISTEN = """
  const done = arguments[arguments.length - 1];
  window.firstEvent = null;
  const source = new EventSource(arguments[0] + "/v1/events");
  source.addEventListener("card-inserted", (e) => {
    if (!window.firstEvent) window.firstEvent = {event: "card-inserted", data: JSON.parse(e.data)};
  });
  source.onopen = () => done({open: true});
  source.onerror = () => { if (source.readyState !== EventSource.OPEN) done({error: source.readyState}); };
"""

# Frames and images, each a load that never ends were the bridge to serve it.
FLOOD = """
  for (let i = 0; i < 9; i++) {
    const frame = document.createElement("iframe");
    frame.src = arguments[0] + "/v1/events";
    document.body.appendChild(frame);
    const image = document.createElement("img");
    image.src = arguments[0] + "/v1/events";
    document.body.appendChild(image);
  }
"""


def flood(browser, bridge):
    import time
    browser.get("http://127.0.0.1:8001/browser/")
    browser.execute_script(FLOOD, bridge)
    time.sleep(2)  # every frame and image has been asked for, and answered if the bridge answers
    print("flooding", flush=True)
    browser.switch_to.new_window("tab")  # the flooding page stays open in its own
    browser.get("http://127.0.0.1:8000/browser/")
    emit("listening", browser.execute_async_script(LISTEN, bridge))
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        event = browser.execute_script("return window.firstEvent;")
        if event:
            emit("event", event)
            return 0
        time.sleep(0.1)
    emit("event", {"timeout": True})
    return 0


# name: (the top-level page's origin, the framed page's origin or None, the "top" the page claims)
FRAMES = {
    "ungranted-top-frames-granted": ("http://127.0.0.1:8001", "http://127.0.0.1:8002", None),
    "ungranted-top-frames-any-top-grant": ("http://127.0.0.1:8001", "http://127.0.0.1:8003", None),
    "granted-top-frames-granted": ("http://127.0.0.1:8000", "http://127.0.0.1:8002", None),
    "framed-claims-granted-top": ("http://127.0.0.1:8001", "http://127.0.0.1:8002",
                                  "http://127.0.0.1:8000"),
    "top-level-claims-ungranted-top": ("http://127.0.0.1:8002", None, "http://127.0.0.1:8001"),
}


def framed_read(browser, top, framed, claimed):
    """The answer to a read of "nric" by a page of `framed` inside a frame of a page of `top`
    (or by `top` itself), with "top": `claimed` written into the message when given."""
    browser.get(top + "/browser/")
    if framed is not None:
        browser.execute_async_script(
            "const done = arguments[1]; const frame = document.createElement('iframe');"
            "frame.id = 'framed'; frame.onload = () => done(); frame.src = arguments[0];"
            "document.body.appendChild(frame);", framed + "/browser/")
        browser.switch_to.frame(browser.find_element("id", "framed"))
    try:
        if claimed is None:
            return in_page(browser, READ, "extension", None, {"fields": ["nric"]})
        return in_page(browser, RAW, {"id": 998, "type": "read", "fields": ["nric"], "top": claimed})
    finally:
        browser.switch_to.default_content()


# Each field label's text and the number of lines it is laid out on.
LABELS = """
  return Array.from(document.querySelectorAll('label > span[data-text]'), (span) => {
    const text = document.createRange();
    text.selectNodeContents(span);
    return {
      text: span.textContent,
      lines: new Set(Array.from(text.getClientRects(), (r) => Math.round(r.top))).size,
    };
  });
"""


def channel_line(browser):
    line = browser.find_element("id", "channel")
    return {"state": state(browser), "status": browser.find_element("id", "status").text,
            "channel": line.text, "shown": line.is_displayed()}


def malay(browser, bridge):
    wait = WebDriverWait(browser, 20)
    # Nothing answers at port 9.
    browser.get("http://127.0.0.1:8000" + PAGE + "?bridge=http://127.0.0.1:9")
    wait.until(lambda _: state(browser) == "no-bridge")
    emit("silent", channel_line(browser))
    browser.get("http://127.0.0.1:8000" + PAGE + "?bridge=" + bridge)
    wait.until(lambda _: state(browser) not in ("starting", "no-bridge"))
    emit("answered", channel_line(browser))
    emit("labels", {"width": browser.execute_script("return window.innerWidth;"),
                    "labels": browser.execute_script(LABELS)})
    return 0


def emit(tag, value):
    print(tag + " " + json.dumps(value), flush=True)


def main():
    mode = sys.argv[1]
    profile = tempfile.mkdtemp(prefix="bridge-chromium-")
    manifest = None
    if mode in ("--extension", "--frames"):
        serve(sys.argv[2])
        manifest = sys.argv[3]
    elif mode in ("--fallback", "--flood", "--malay"):
        serve(sys.argv[2])
    elif mode == "--check":
        manifest = sys.argv[3] if len(sys.argv) > 3 else None
    else:
        serve(sys.argv[1])
    browser = start_browser(profile, manifest, "ms" if mode == "--malay" else None)
    try:
        if mode == "--malay":
            return malay(browser, sys.argv[3])
        wait = WebDriverWait(browser, 20)
        if mode == "--check":
            browser.get(sys.argv[2])
            try:
                wait.until(lambda _: state(browser) == "filled")
            finally:
                print("page: " + browser.find_element("id", "status").text, flush=True)
            return 0

        if mode == "--fallback":
            browser.get("http://127.0.0.1:8000" + PAGE + "?bridge=" + sys.argv[3])
            wait.until(lambda _: state(browser) in ("filled", "refused", "busy", "no-bridge"))
            emit("form", form(browser))
            emit("read", in_page(browser, READ, None, sys.argv[3], {}))
            return 0

        if mode == "--flood":
            return flood(browser, sys.argv[3])

        if mode == "--frames":
            emit("frames", {name: framed_read(browser, *case) for name, case in FRAMES.items()})
            return 0

        if mode == "--extension":
            # Nothing answers at port 9: were the page to fall back, it would find no bridge.
            browser.get("http://127.0.0.1:8000" + PAGE + "?channel=extension&bridge=http://127.0.0.1:9")
        else:
            browser.get("http://127.0.0.1:8000" + PAGE + "?bridge=" + sys.argv[2])
        wait.until(lambda _: state(browser) in ("no-card", "no-bridge", "forbidden"))
        print("waiting" if state(browser) == "no-card" else "page: " + form(browser)["status"],
              flush=True)
        wait.until(lambda _: state(browser) in ("filled", "refused", "busy"))
        emit("form", form(browser))

        if mode == "--extension":
            emit("read", in_page(browser, READ, "extension", None, {}))
            # Pages of their own that read nothing by themselves: only what is asked here.
            browser.get("http://127.0.0.1:8001/browser/")
            foreign = in_page(browser, READ, "extension", None, {})
            foreign["claimed"] = in_page(
                browser, RAW, {"id": 999, "type": "read", "origin": "http://127.0.0.1:8000"})
            emit("foreign", foreign)
            browser.get("http://127.0.0.1:8002/browser/")
            emit("narrow", {
                "lacking": in_page(browser, READ, "extension", None, {"fields": ["name", "religion"]}),
                "granted": in_page(browser, READ, "extension", None, {"fields": ["nric"], "photo": False}),
            })
            return 0

        browser.get("http://127.0.0.1:8001" + PAGE + "?bridge=" + sys.argv[2])
        result = browser.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0] + '/v1/readers').then(r => r.text()).then("
            "  t => done({read: t}), e => done({failed: String(e)}));", sys.argv[2])
        emit("foreign", result)
        return 0
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)


sys.exit(main())
