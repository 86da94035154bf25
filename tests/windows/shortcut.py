#!/usr/bin/env python3
"""shortcut.py FILE.lnk: prints a Windows shortcut's target, arguments and description.

    target: C:\\Program Files\\Tavrin\\tavrin.exe
    arguments: --auto-read --clear-on-remove
    description: ...

Reads the Shell Link format: the header's flags say which parts follow.
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO = 0x1, 0x2
STRINGS = [(0x4, "description"), (0x8, "relative path"), (0x10, "working folder"),
           (0x20, "arguments"), (0x40, "icon")]
IS_UNICODE = 0x80

data = open(sys.argv[1], "rb").read()
if struct.unpack_from("<I", data, 0)[0] != 0x4C:
    sys.exit(f"{sys.argv[1]}: not a shortcut")
flags = struct.unpack_from("<I", data, 20)[0]
at = 0x4C
if flags & HAS_ID_LIST:
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & HAS_LINK_INFO:
    size, _, info_flags, _, base_offset = struct.unpack_from("<IIIII", data, at)
    if info_flags & 0x1:  # VolumeIDAndLocalBasePath
        end = data.index(b"\0", at + base_offset)
        target = data[at + base_offset:end].decode("latin-1")
    at += size
print(f"target: {target}")
for flag, name in STRINGS:
    if flags & flag:
        count = struct.unpack_from("<H", data, at)[0]
        at += 2
        width = 2 if flags & IS_UNICODE else 1
        text = data[at:at + count * width].decode("utf-16-le" if width == 2 else "latin-1")
        at += count * width
        print(f"{name}: {text}")
