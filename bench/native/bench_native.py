#!/usr/bin/python3
"""bench-native: the extension's channel against loopback, and mykad-host's start.

usage (inside the private stack with the demo card, as script/bench native runs it):
  bench_native.py BUILD_DIR SOURCE_DIR [--runs N]

1. In headless Chromium with the extension loaded, a page's
   card.read({fields: ["name", "nric"], photo: false}) through mykad.js to its answer, over the
   extension (mykad-host) and over loopback (mykad-bridge), alternating; medians of N each.
   Also MyKad.connect() over the extension: the page's first answer, against its 300 ms wait.
2. mykad-host as the browser starts it: from the process's start to its answer to the first
   message ("health"); median of N.
Figures, not verdicts (goals: the extension within 5 ms of loopback; the host's first answer
within 50 ms).
"""
import functools
import http.server
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

build, source = sys.argv[1], sys.argv[2]
runs = int(sys.argv[sys.argv.index("--runs") + 1]) if "--runs" in sys.argv else 20
ORIGIN = "http://127.0.0.1:8000"
BRIDGE_PORT = 24999

config_home = tempfile.mkdtemp(prefix="bench-native-")
os.makedirs(os.path.join(config_home, "mykad-bridge"))
with open(os.path.join(config_home, "mykad-bridge", "bridge.json"), "w") as f:
    json.dump({"origins": {ORIGIN: {"fields": ["name", "nric"]}}}, f)
# The browser, and the host it starts, find the grants as the user's config.
os.environ["XDG_CONFIG_HOME"] = config_home
env = os.environ


def host_first_answer():
    start = time.perf_counter()
    host = subprocess.Popen([os.path.join(build, "mykad-host")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    message = json.dumps({"id": 1, "origin": ORIGIN, "type": "health"}).encode()
    host.stdin.write(struct.pack("=I", len(message)) + message)
    host.stdin.flush()
    length = struct.unpack("=I", host.stdout.read(4))[0]
    answer = json.loads(host.stdout.read(length))
    elapsed = (time.perf_counter() - start) * 1000
    host.stdin.close()
    host.wait()
    assert "ok" in answer, answer
    return elapsed


starts = [host_first_answer() for _ in range(runs)]
print(f"mykad-host start to first answer: median {statistics.median(starts):.1f} ms "
      f"(min {min(starts):.1f}, max {max(starts):.1f}; {runs} starts)")

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    print("no browser figures: python3-selenium is not installed")
    sys.exit(0)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 8000), functools.partial(Quiet, directory=source))
threading.Thread(target=server.serve_forever, daemon=True).start()
bridge = subprocess.Popen([os.path.join(build, "mykad-bridge"), "--port", str(BRIDGE_PORT),
                           "--config", os.path.join(config_home, "mykad-bridge", "bridge.json")],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
bridge.stdout.readline()  # "Listening on ..."

profile = tempfile.mkdtemp(prefix="bench-native-chromium-")
os.makedirs(os.path.join(profile, "NativeMessagingHosts"))
shutil.copy(os.path.join(build, "browser", "native-host", "built", "org.tavrin.mykad.json"),
            os.path.join(profile, "NativeMessagingHosts"))
extension = os.path.join(source, "browser", "extension")
options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--user-data-dir=" + profile,
             "--load-extension=" + extension, "--disable-extensions-except=" + extension):
    options.add_argument(flag)
options.add_experimental_option("excludeSwitches", ["disable-extensions"])
browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
browser.set_script_timeout(300)
try:
    browser.get(ORIGIN + "/browser/")
    figures = browser.execute_async_script("""
      const done = arguments[arguments.length - 1];
      const [bridge, runs] = [arguments[0], arguments[1]];
      (async () => {
        const { MyKad } = await import('/browser/mykad.js');
        const t0 = performance.now();
        const extension = await MyKad.connect({ prefer: "extension" });
        const connect = performance.now() - t0;
        const loopback = await MyKad.connect({ prefer: "bridge", bridge });
        const ask = { fields: ["name", "nric"], photo: false };
        await extension.read(ask);  // warm: the host is up, the card's first read done
        await loopback.read(ask);
        const times = { extension: [], loopback: [] };
        for (let i = 0; i < runs; ++i) {
          for (const [name, card] of [["extension", extension], ["loopback", loopback]]) {
            const start = performance.now();
            await card.read(ask);
            times[name].push(performance.now() - start);
          }
        }
        return { connect, channel: extension.channel, times };
      })().then(done, (e) => done({ error: String(e) }));
    """, f"http://127.0.0.1:{BRIDGE_PORT}", runs)
finally:
    browser.quit()
    bridge.terminate()
    bridge.wait()
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(config_home, ignore_errors=True)

if "error" in figures:
    print("browser figures failed: " + figures["error"])
    sys.exit(1)
ext = statistics.median(figures["times"]["extension"])
loop = statistics.median(figures["times"]["loopback"])
print(f"MyKad.connect() over the extension (first message, host started): {figures['connect']:.1f} ms "
      f"(the page waits 300 ms)")
print(f"card.read(name, nric, no photo): extension median {ext:.1f} ms, loopback median {loop:.1f} ms, "
      f"difference {ext - loop:+.1f} ms ({runs} each, alternating)")
