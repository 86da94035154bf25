#!/usr/bin/env python3
"""same_window.py EXPECTED.json SHOWN.json: exit 0 when two reports of tavrin-screenshot
--report agree: the same status line, every field's text the same, and the photo drawn in both.
Prints each difference."""
import json
import sys

expected, shown = (json.load(open(path, encoding="utf-8")) for path in sys.argv[1:3])
problems = []
if shown["status"] != expected["status"]:
    problems.append(f"status {shown['status']!r}, expected {expected['status']!r}")
for key, text in expected["fields"].items():
    if shown["fields"].get(key) != text:
        problems.append(f"{key}: {shown['fields'].get(key)!r}, expected {text!r}")
if not expected["photo"] or not shown["photo"]:
    problems.append(f"photo drawn: {shown['photo']}, in the expected: {expected['photo']}")
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
