#!/usr/bin/env python3
"""png-to-ico.py IN.png OUT.ico: an icon file holding the PNG as it is.

Windows (Vista on) reads PNG-compressed icon images and scales them for the smaller sizes; no
image library is needed to pack one, only the icon directory in front of it.
"""
import struct
import sys

source, target = sys.argv[1:3]
png = open(source, "rb").read()
if png[:8] != b"\x89PNG\r\n\x1a\n" or png[12:16] != b"IHDR":
    sys.exit(f"png-to-ico: {source} is not a PNG file")
width, height = struct.unpack(">II", png[16:24])
if width > 256 or height > 256:
    sys.exit(f"png-to-ico: {source} is {width}x{height}; an icon image is at most 256x256")
# ICONDIR (reserved, type 1 = icon, one image), then its ICONDIRENTRY: 0 stands for 256.
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(target, "wb") as out:
    out.write(header + entry + png)
