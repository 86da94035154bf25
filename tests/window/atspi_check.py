#!/usr/bin/python3
"""The window as a screen reader sees it, through AT-SPI: every field is named by its label in
English and in Malay, the photo area is named, and in Malay no text of the window is left in
English. Run inside a session bus and a display, with Qt's accessibility on:

  dbus-run-session -- xvfb-run -a /usr/bin/python3 atspi_check.py TAVRIN TAVRIN_EN_TS

Exit status 0 when every check holds; each failed check is printed."""

import os
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import pyatspi

FIELDS = {
    "en": ["Name", "GMPC name", "KPT name", "NRIC", "Gender", "Old IC", "Date of birth", "Age",
           "Birth place", "Date issued", "Citizenship", "Race", "Religion", "Address 1",
           "Address 2", "Address 3", "Postcode", "City", "State", "SOCSO", "Locality"],
    "ms": ["Nama", "Nama (GMPC)", "Nama (KPT)", "No. Kad Pengenalan", "Jantina", "No. K/P Lama",
           "Tarikh Lahir", "Umur", "Tempat Lahir", "Tarikh Dikeluarkan", "Warganegara", "Bangsa",
           "Agama", "Alamat 1", "Alamat 2", "Alamat 3", "Poskod", "Bandar", "Negeri", "No. PERKESO",
           "Lokaliti"],
}
PHOTO = {"en": "No photo", "ms": "Tiada foto"}
# Not the window's own words: the program's and the languages' names, which stay themselves.
OWN_NAMES = {"Tavrin", "English", "Bahasa Melayu", ""}


def english_sources(ts_path):
    """Every English text of the window, as shown: without mnemonic marks, cut at arguments."""
    texts = set()
    for source in ET.parse(ts_path).getroot().iter("source"):
        text = source.text.replace("&", "")
        for part in text.replace("%n", "%1").split("%1"):
            for line in part.split("\n"):
                if len(line.strip()) > 3:
                    texts.add(line.strip())
    return texts


def find_application(name):
    for _ in range(150):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.1)
    return None


def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)


def check(tavrin, language, sources):
    failures = []
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = subprocess.Popen([tavrin, "--lang", language], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        app = find_application(os.path.basename(tavrin))
        if app is None:
            return [f"{language}: the window never showed in the accessibility tree"]
        # Until the first listing has put its status up.
        time.sleep(1.5)
        everything = list(nodes(app))
        fields = [n.name for n in everything if n.getRoleName() == "text"]
        expected = [label + ":" for label in FIELDS[language]]
        if fields != expected:
            failures.append(f"{language}: field names {fields}, expected {expected}")
        labels = [n.name for n in everything if n.getRoleName() == "label"]
        if PHOTO[language] not in labels:
            failures.append(f"{language}: no photo area named {PHOTO[language]!r} in {labels}")
        if language == "ms":
            for node in everything:
                if node.getRoleName() not in ("label", "push button", "text", "frame"):
                    continue
                for line in node.name.split("\n"):
                    shown = line.strip().replace("&", "")
                    if shown not in OWN_NAMES and any(shown.startswith(s) for s in sources):
                        failures.append(f"ms: {node.getRoleName()} {shown!r} is in English")
    finally:
        window.kill()
        window.wait()
    return failures


def main():
    tavrin, ts_path = sys.argv[1], sys.argv[2]
    sources = english_sources(ts_path)
    failures = check(tavrin, "en", sources) + check(tavrin, "ms", sources)
    for failure in failures:
        print(failure)
    print("ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
