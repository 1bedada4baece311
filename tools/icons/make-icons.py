#!/usr/bin/env python3
"""Draws the program's icon and writes every icon file the build and the packaging use.

The design is one near-black rounded square that fills the image, with the white word
mark "OT" drawn from a small pixel font across the middle rows. The geometry is kept in a
32-unit design space and scaled, so every size shows the same picture; edges are
anti-aliased by exact area coverage (the glyph cells are axis-aligned) and by
supersampling where the rounded corners cut through a pixel.

Only the Python standard library is used, so the icons can be regenerated anywhere:

    python3 tools/icons/make-icons.py            # writes into icons/ of this checkout
    python3 tools/icons/make-icons.py OUT_DIR    # writes elsewhere
"""

import math
import struct
import sys
import zlib
from pathlib import Path

DESIGN = 32.0  # side of the design space
CORNER_RADIUS = 4.0  # in design units
BACKGROUND = (0x16, 0x18, 0x1D)  # near-black, slightly blue like a terminal
FOREGROUND = (0xFF, 0xFF, 0xFF)

# Pixel font for the word mark; one character is a 5 x 7 grid of cells.
GLYPHS = {
    "O": [
        ".###.",
        "#...#",
        "#...#",
        "#...#",
        "#...#",
        "#...#",
        ".###.",
    ],
    "T": [
        "#####",
        "..#..",
        "..#..",
        "..#..",
        "..#..",
        "..#..",
        "..#..",
    ],
}
WORD = "OT"
CELL = 2.0  # design units per font cell: at 32 px a cell is exactly 2 x 2 pixels
GAP_CELLS = 1


def word_mark_cells():
    """Returns the white cells as (x0, y0, x1, y1) rectangles in design units, centred."""
    glyph_w = len(GLYPHS[WORD[0]][0])
    glyph_h = len(GLYPHS[WORD[0]])
    total_w = len(WORD) * glyph_w + (len(WORD) - 1) * GAP_CELLS
    origin_x = (DESIGN - total_w * CELL) / 2
    origin_y = (DESIGN - glyph_h * CELL) / 2
    cells = []
    for index, letter in enumerate(WORD):
        left = origin_x + index * (glyph_w + GAP_CELLS) * CELL
        for row, line in enumerate(GLYPHS[letter]):
            for col, mark in enumerate(line):
                if mark == "#":
                    x0 = left + col * CELL
                    y0 = origin_y + row * CELL
                    cells.append((x0, y0, x0 + CELL, y0 + CELL))
    return cells


def overlap(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def square_coverage(px0, py0, px1, py1, radius, side):
    """Share of the pixel [px0, px1) x [py0, py1) inside the rounded square (pixel units)."""
    # Pixels that touch no corner zone are covered exactly by the square's straight sides.
    in_corner_x = px0 < radius or px1 > side - radius
    in_corner_y = py0 < radius or py1 > side - radius
    if not (in_corner_x and in_corner_y):
        return overlap(px0, px1, 0.0, side) * overlap(py0, py1, 0.0, side) / (
            (px1 - px0) * (py1 - py0))
    samples = 8
    inside = 0
    for sy in range(samples):
        y = py0 + (sy + 0.5) * (py1 - py0) / samples
        for sx in range(samples):
            x = px0 + (sx + 0.5) * (px1 - px0) / samples
            cx = min(max(x, radius), side - radius)
            cy = min(max(y, radius), side - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / (samples * samples)


def render(size):
    """Returns the icon at size x size as RGBA bytes, rows top to bottom, straight alpha."""
    scale = size / DESIGN
    radius = CORNER_RADIUS * scale
    cells = [tuple(v * scale for v in cell) for cell in word_mark_cells()]
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            alpha = square_coverage(x, y, x + 1, y + 1, radius, size)
            # Font cells do not overlap, so their summed overlap is the exact coverage.
            ink = 0.0
            for (x0, y0, x1, y1) in cells:
                if x1 <= x or x0 >= x + 1 or y1 <= y or y0 >= y + 1:
                    continue
                ink += overlap(x, x + 1, x0, x1) * overlap(y, y + 1, y0, y1)
            ink = min(ink, 1.0)
            colour = [round(b + (f - b) * ink) for b, f in zip(BACKGROUND, FOREGROUND)]
            pixels += bytes(colour) + bytes([round(alpha * 255)])
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, png bytes) in the order they go into the directory."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    data = b""
    for size, encoded in images:
        side = 0 if size >= 256 else size  # 0 stands for 256 in the one-byte fields
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(encoded), offset)
        data += encoded
        offset += len(encoded)
    return header + directory + data


def icns(entries):
    """entries: list of (four-character type, png bytes)."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    root = Path(__file__).resolve().parents[2]
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "icons"
    out.mkdir(parents=True, exist_ok=True)

    sizes = [16, 24, 32, 48, 64, 128, 256, 512]
    rgba = {size: render(size) for size in sizes}
    pngs = {size: png(size, rgba[size]) for size in sizes}

    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    (out / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]))
    (out / "icon.icns").write_bytes(icns([
        (b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
        (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512]),
        (b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic13", pngs[256]),
        (b"ic14", pngs[512]),
    ]))
    assert len(rgba[32]) == 32 * 32 * 4
    (out / "window-icon.rgba").write_bytes(rgba[32])
    return 0


if __name__ == "__main__":
    sys.exit(main())
