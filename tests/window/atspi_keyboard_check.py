#!/usr/bin/python3
"""The window driven with the keyboard alone, as a screen reader hears it through AT-SPI, in
English and in Malay: the way Tab goes through the window, the buttons' mnemonics, Escape on a
box, a read started with Enter on the reader list, and the new status announced when it ends.
Run inside a session bus, a private PC/SC stack holding the demo card, and a display, with Qt's
accessibility on:

  dbus-run-session -- pcsc-stack --card PROFILE -- xvfb-run -a /usr/bin/python3 \\
      atspi_keyboard_check.py TAVRIN PROFILE

Keys go to the window through the X server (xdotool), as a keyboard's would. Prints the tab
order as AT-SPI reports it; exit status 0 when every check holds, each failed check printed."""

import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

sys.dont_write_bytecode = True  # nothing written beside the sources
from atspi_check import FIELDS, find_application, nodes  # noqa: E402

BUTTONS = {
    "en": ["Refresh", "Read MyKad", "Save Photo...", "Print Copy..."],
    "ms": ["Muat Semula", "Baca MyKad", "Simpan Foto...", "Cetak Salinan..."],
}
# "Print Copy..." is off until a card is read, and Tab passes it by until then.
TAB_BUTTONS = {language: buttons[:3] for language, buttons in BUTTONS.items()}
LANGUAGE_NAME = {"en": "English", "ms": "Bahasa Melayu"}
# The key that puts the focus on the reader list: its label's mnemonic.
READER_KEY = {"en": "alt+d", "ms": "alt+p"}
READER = "Virtual PCD 00 00"
TIMEOUT = 20


class Events:
    """The AT-SPI events of the window since the last clear()."""

    def __init__(self):
        self.seen = []
        for kind in ("object:state-changed:focused", "object:property-change:accessible-name",
                     "object:text-changed", "object:property-change:accessible-value"):
            pyatspi.Registry.registerEventListener(self.on_event, kind)

    def on_event(self, event):
        try:
            self.seen.append((event.type, event.detail1, event.source.getRoleName(),
                              event.source.name, event.source))
        except Exception:  # the source left the tree meanwhile
            pass

    def clear(self):
        self.seen = []

    def focused(self):
        """The (role, name) of each widget that took the focus, in turn."""
        return [(role, name) for kind, gained, role, name, _ in self.seen
                if kind == "object:state-changed:focused" and gained == 1]


def pump(seconds):
    """Serves the bus for `seconds`: the events come in while it is served."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def pump_until(condition, seconds=TIMEOUT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.05)
        if condition():
            return True
    return False


def key(*names):
    """Presses and releases each of `names` in turn."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", *names], check=True)
    pump(0.05)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def focus_window(title):
    """Gives the window the keyboard, which nobody else does without a window manager."""
    ids = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True,
                         text=True).stdout.split()
    for window_id in ids:
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id],
                       stderr=subprocess.DEVNULL)
    pump(0.3)
    return bool(ids)


def describe(role, name):
    return {"combo box": f"{name!r} (drop-down)", "text": f"{name!r} (field)"}.get(role, repr(name))


def check_mnemonics(app, language, expected_on, failures):
    """The key bindings of the window's buttons by name, after checking that each of those
    `expected_on` has one, that no two are alike, and that the window has the language's
    buttons."""
    bindings = {}
    for button in (n for n in nodes(app) if n.getRoleName() == "push button"):
        action = button.queryAction()
        bindings[button.name] = action.getKeyBinding(0) if action.nActions else ""
    print(f"{language}: mnemonics {bindings}")
    if sorted(bindings) != sorted(BUTTONS[language]):
        failures.append(f"{language}: buttons {sorted(bindings)}, expected "
                        f"{sorted(BUTTONS[language])}")
    for name in expected_on:
        binding = bindings.get(name, "")
        if not binding.startswith("Alt+") or len(binding) != len("Alt+") + 1:
            failures.append(f"{language}: button {name!r} has no mnemonic ({binding!r})")
    given = [b for b in bindings.values() if b]
    if len(set(given)) != len(given):
        failures.append(f"{language}: two buttons share a mnemonic: {bindings}")
    return bindings


def check(tavrin, language, nric, events):
    failures = []
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([tavrin, "--lang", language], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        app = find_application(os.path.basename(tavrin))
        if app is None:
            return [f"{language}: the window never showed in the accessibility tree"]
        if not pump_until(lambda: any(n.getRoleName() == "combo box" and n.name == READER
                                      for n in nodes(app))):
            return [f"{language}: the reader list never listed {READER!r}"]
        if not focus_window("Tavrin"):
            return [f"{language}: no window titled Tavrin on the display"]

        # The mnemonics, as the buttons' key bindings: one each, no two alike. A button that is
        # off ("Print Copy..." before a read) offers no action, and is looked at after the read.
        bindings = check_mnemonics(app, language, TAB_BUTTONS[language], failures)

        # The tab order, from the reader list round to it again.
        events.clear()
        key(READER_KEY[language])
        pump_until(lambda: events.focused(), 2)
        count = 1 + len(TAB_BUTTONS[language]) + len(FIELDS[language]) + 1
        key(*["Tab"] * count)
        pump_until(lambda: len(events.focused()) > count, 3)
        order = events.focused()
        expected = ([("combo box", READER)] + [("push button", b) for b in TAB_BUTTONS[language]] +
                    [("text", f + ":") for f in FIELDS[language]] +
                    [("combo box", LANGUAGE_NAME[language]), ("combo box", READER)])
        print(f"{language}: tab order " + " -> ".join(describe(r, n) for r, n in order))
        if order != expected:
            failures.append(f"{language}: tab order {order}, expected {expected}")

        # Escape closes a box: "Save Photo" with nothing read yet brings one up.
        key(READER_KEY[language])
        save_key = bindings.get(BUTTONS[language][2], "").replace("Alt+", "alt+").lower()
        if save_key:
            before = len(list(app))
            key(save_key)
            if not pump_until(lambda: len(list(app)) > before, 5):
                failures.append(f"{language}: {save_key} brought up no box")
            else:
                box = [w for w in app][-1]
                focus_window(box.name)
                key("Escape")
                if not pump_until(lambda: len(list(app)) == before, 5):
                    failures.append(f"{language}: Escape left the box {box.name!r} open")
                focus_window("Tavrin")

        # A read with the keyboard alone: the reader list, then Enter.
        fields = [n for n in nodes(app) if n.getRoleName() == "text"]
        nric_field = fields[3] if len(fields) == len(FIELDS[language]) else None
        events.clear()
        key(READER_KEY[language])
        key("Return")
        if nric_field is None or not pump_until(lambda: text_of(nric_field) == nric):
            shown = text_of(nric_field) if nric_field is not None else None
            failures.append(f"{language}: after Enter on the reader list the NRIC field holds "
                            f"{shown!r}, not {nric!r}")
        # The status line announces the read's end: its new name, which carries the NRIC.
        if not pump_until(lambda: any(kind == "object:property-change:accessible-name" and
                                      role == "label" and nric in name
                                      for kind, _, role, name, _ in events.seen), 5):
            failures.append(f"{language}: no status announced with {nric!r}; events "
                            f"{[(k, r, n) for k, _, r, n, _ in events.seen]}")
        else:
            announced = [name for kind, _, role, name, _ in events.seen
                         if kind == "object:property-change:accessible-name" and role == "label"
                         and nric in name]
            print(f"{language}: announced {announced[-1]!r}")
        # With a card read, every button is on, and has a mnemonic of its own.
        check_mnemonics(app, language, BUTTONS[language], failures)
    finally:
        window.kill()
        window.wait()
    return failures


def main():
    tavrin, profile = sys.argv[1], sys.argv[2]
    with open(profile, encoding="utf-8") as file:
        nric = json.load(file)["nric"]
    events = Events()
    failures = check(tavrin, "en", nric, events) + check(tavrin, "ms", nric, events)
    for failure in failures:
        print(failure)
    print("ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
