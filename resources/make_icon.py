#!/usr/bin/env python3
"""Draws icon 129: a 32x32, 24-bit speaker with sound waves, written as PNG.

Run from this folder: python3 make_icon.py  (needs only the standard library).
"""
import math
import struct
import zlib

SIZE = 32
SUPER = 4  # samples per pixel side, for smooth edges


def inside_speaker(x, y):
    # Magnet box and cone, centred vertically.
    if 6.0 <= x <= 11.0 and 12.5 <= y <= 19.5:
        return True
    if 11.0 <= x <= 17.0:
        half = 3.5 + (x - 11.0) * (8.5 - 3.5) / 6.0
        return abs(y - 16.0) <= half
    return False


def inside_wave(x, y):
    dx, dy = x - 15.0, y - 16.0
    r = math.hypot(dx, dy)
    if dx <= 0 or abs(math.atan2(dy, dx)) > math.radians(50):
        return False
    return any(abs(r - radius) <= 1.1 for radius in (6.0, 10.0, 14.0))


def background(x, y):
    # Blue, lighter at the top left.
    t = (x + y) / (2.0 * SIZE)
    return (int(40 + 30 * (1 - t)), int(110 + 50 * (1 - t)), int(190 + 50 * (1 - t)))


def pixel(px, py):
    bg = background(px, py)
    speaker = wave = 0
    for sy in range(SUPER):
        for sx in range(SUPER):
            x = px + (sx + 0.5) / SUPER
            y = py + (sy + 0.5) / SUPER
            if inside_speaker(x, y):
                speaker += 1
            elif inside_wave(x, y):
                wave += 1
    n = SUPER * SUPER
    fg_speaker, fg_wave = (255, 255, 255), (255, 214, 64)
    return tuple(
        round(bg[c] * (1 - (speaker + wave) / n) + fg_speaker[c] * speaker / n + fg_wave[c] * wave / n)
        for c in range(3))


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for rgb in row for v in rgb) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8 bits x RGB = 24-bit
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
with open("icons/orvane-129.png", "wb") as out:
    out.write(png(rows))
