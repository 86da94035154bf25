#!/usr/bin/python3
"""The counter window under a soak, as a screen reader sees it. Run inside a session bus and a
display:

  dbus-run-session -- xvfb-run -a /usr/bin/python3 chaos_window.py TAVRIN

Starts TAVRIN --auto-read --clear-on-remove with Qt's accessibility on, then asks it for its NRIC
field's text every 0.2 s until SIGTERM. Prints, one line each:

  started PID HELPER      the window's process id and this one's, once it shows in the tree
  nric TEXT               the NRIC field's text, each time it changes
  slow MS                 a query the window took longer than a second to answer
  failed REASON           a query that got no answer, or a window that went away
  polls N max_ms M        on SIGTERM: how many queries, the slowest
  ended STATUS            the window's exit status after SIGTERM (negative: the signal)
"""
import os
import signal
import subprocess
import sys
import time

import pyatspi

SLOW_MS = 1000
stopping = False


def stop(*_):
    global stopping
    stopping = True


def say(line):
    print(line, flush=True)


def find_application(name, window):
    for _ in range(300):
        if window.poll() is not None:
            return None
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def nric_field(app):
    stack = [app]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        if node.getRoleName() == "text" and node.name == "NRIC:":
            return node
        stack.extend(node)
    return None


def main():
    signal.signal(signal.SIGTERM, stop)
    tavrin = sys.argv[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([tavrin, "--auto-read", "--clear-on-remove", "--lang", "en"],
                              env=env, stdout=subprocess.DEVNULL)
    app = find_application(os.path.basename(tavrin), window)
    field = nric_field(app) if app is not None else None
    if field is None:
        say("failed the window never showed its NRIC field")
        window.kill()
        return 1
    say("started %d %d" % (window.pid, os.getpid()))
    shown = None
    polls = 0
    slowest = 0.0
    while not stopping:
        started = time.monotonic()
        try:
            text = field.queryText().getText(0, -1)
        except Exception as error:  # a window gone or hung shows here
            if stopping:
                break
            say("failed %s" % str(error).replace("\n", " "))
            text = None
        took = (time.monotonic() - started) * 1000
        polls += 1
        slowest = max(slowest, took)
        if took > SLOW_MS:
            say("slow %d" % took)
        if window.poll() is not None:
            say("failed the window ended by itself: %d" % window.returncode)
            break
        if text is not None and text != shown:
            shown = text
            say("nric " + text)
        time.sleep(0.2)
    say("polls %d max_ms %d" % (polls, slowest))
    if window.poll() is None:
        window.terminate()
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
            window.wait()
            say("failed the window did not end within 10 s of SIGTERM")
    say("ended %d" % window.returncode)
    return 0


sys.exit(main())
