#!/usr/bin/env python3
"""Writes the small test bitmaps the GUI tests load by resource id.

10101 twostate.bmp: 48 x 16, 24-bit. Rows 0-7 red (200, 40, 40) with black in
every column x % 8 == 0; rows 8-15 blue (40, 40, 200) with black where
x % 8 == 4.
10102 palette.bmp: 16 x 16, 8-bit palette. Black where (x + y) % 4 == 0,
otherwise green (0, 160, 0) left of column 8 and yellow (255, 255, 0) from it.
"""
import struct


def twostate(x, y):
    if y < 8:
        return (0, 0, 0) if x % 8 == 0 else (200, 40, 40)
    return (0, 0, 0) if x % 8 == 4 else (40, 40, 200)


def palette_image(x, y):
    if (x + y) % 4 == 0:
        return (0, 0, 0)
    return (0, 160, 0) if x < 8 else (255, 255, 0)


def bmp(width, height, pixel, bits):
    palette = []
    if bits == 8:
        for y in range(height):
            for x in range(width):
                if pixel(x, y) not in palette:
                    palette.append(pixel(x, y))
    stride = ((width * bits + 31) // 32) * 4
    rows = b""
    for y in reversed(range(height)):
        row = b""
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes([palette.index((r, g, b))]) if bits == 8 else bytes([b, g, r])
        rows += row + b"\0" * (stride - len(row))
    table = b"".join(bytes([b, g, r, 0]) for (r, g, b) in palette)
    offset = 14 + 40 + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(rows), 2835, 2835, len(palette), 0)
    return header + info + table + rows


with open("twostate.bmp", "wb") as f:
    f.write(bmp(48, 16, twostate, 24))
with open("palette.bmp", "wb") as f:
    f.write(bmp(16, 16, palette_image, 8))
