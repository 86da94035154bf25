#!/usr/bin/python3
"""Drives the demo registration page in headless Chromium, for BrowserTest.cpp.

usage: demo_page_driver.py DEMO_DIR BRIDGE_URL
       demo_page_driver.py --check PAGE_URL

Serves DEMO_DIR on http://127.0.0.1:8000 (the origin the bridge allows) and on
http://127.0.0.1:8001 (one it does not), then prints, one line each:
  waiting                 the page is up and asks for a card (the test then inserts one)
  form {json}             the form's values and the photo's src once the page says it filled
  foreign {json}          what a fetch from the other origin got
With --check (script/demo --web) it only loads PAGE_URL, waits for the form to fill from the card
already inserted, prints the status line and exits 0, or 1 if the form did not fill.
Exits 3 with "unavailable: REASON" when Chromium, its driver or Selenium is missing.
"""
import functools
import http.server
import json
import shutil
import sys
import tempfile
import threading

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"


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

check_only = sys.argv[1] == "--check"
demo_dir, bridge = (None, None) if check_only else (sys.argv[1], sys.argv[2])


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


for port in () if check_only else (8000, 8001):
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port), functools.partial(QuietHandler, directory=demo_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()

profile = tempfile.mkdtemp(prefix="bridge-chromium-")
options = webdriver.ChromeOptions()
options.binary_location = CHROMIUM
for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--user-data-dir=" + profile):
    options.add_argument(flag)
browser = webdriver.Chrome(service=Service(DRIVER), options=options)
try:
    def state():
        return browser.find_element("id", "status").get_attribute("data-state")

    if check_only:
        browser.get(sys.argv[2])
        try:
            WebDriverWait(browser, 20).until(lambda _: state() == "filled")
        finally:
            print("page: " + browser.find_element("id", "status").text, flush=True)
        sys.exit(0)

    browser.get("http://127.0.0.1:8000/index.html?bridge=" + bridge)
    WebDriverWait(browser, 15).until(lambda _: state() == "no-card")
    print("waiting", flush=True)
    WebDriverWait(browser, 20).until(lambda _: state() in ("filled", "refused", "busy"))
    values = browser.execute_script(
        "const out = {}; for (const box of document.querySelectorAll('form input'))"
        " out[box.id] = box.value; return out;")
    print("form " + json.dumps({
        "state": state(),
        "status": browser.find_element("id", "status").text,
        "values": values,
        "photo": browser.find_element("id", "photo").get_attribute("src"),
    }), flush=True)

    browser.get("http://127.0.0.1:8001/index.html?bridge=" + bridge)
    result = browser.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0] + '/v1/readers').then(r => r.text()).then("
        "  t => done({read: t}), e => done({failed: String(e)}));", bridge)
    print("foreign " + json.dumps(result), flush=True)
finally:
    browser.quit()
    shutil.rmtree(profile, ignore_errors=True)
