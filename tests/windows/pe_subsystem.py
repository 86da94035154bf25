#!/usr/bin/env python3
"""pe_subsystem.py PROGRAM.exe gui|console: exit 0 when the program is built for that subsystem.

A Windows-subsystem (gui) program opens no console window when Explorer or the Start menu starts
it; a console one does.
"""
import struct
import sys

SUBSYSTEMS = {"gui": 2, "console": 3}  # IMAGE_SUBSYSTEM_WINDOWS_GUI, _CUI

path, wanted = sys.argv[1], SUBSYSTEMS[sys.argv[2]]
data = open(path, "rb").read()
if data[:2] != b"MZ":
    sys.exit(f"{path}: not a Windows program")
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[pe:pe + 4] != b"PE\0\0":
    sys.exit(f"{path}: no PE header")
# The optional header follows the 20-byte file header; Subsystem is at offset 68 in it, for PE32
# and PE32+ alike.
subsystem = struct.unpack_from("<H", data, pe + 4 + 20 + 68)[0]
if subsystem != wanted:
    sys.exit(f"{path}: subsystem {subsystem}, not {wanted}")
