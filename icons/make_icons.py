#!/usr/bin/env python3
"""Draws the application icon and writes it in every size the program ships.

    icons/make_icons.py [output-dir]

The mark: a rounded blue square carrying a white application window (a frame
with a solid title bar) and an amber dot where the page would be. Every shape
is a signed distance field, so each size is rendered from the geometry itself
rather than scaled from a larger bitmap, and the 16-pixel image stays sharp.

Outputs, all 32 bits per pixel (8-bit RGBA, straight alpha):
  tovlen-<N>.png  for N in SIZES: non-interlaced, colour type 6, one IDAT
                  chunk, filter type 0 on every row, so that a reader needs
                  nothing beyond zlib to decode them;
  icon.ico        the same seven images as 32-bit DIB entries, smallest first.

Only the standard library is used, so the icons can be redrawn anywhere.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)

BACKGROUND_TOP = (0x3D, 0x8B, 0xF2)
BACKGROUND_BOTTOM = (0x1C, 0x4E, 0xB8)
FOREGROUND = (0xFF, 0xFF, 0xFF)
ACCENT = (0xFF, 0xB3, 0x2E)


def rounded_box_distance(x, y, cx, cy, half_w, half_h, radius):
    """Signed distance from (x, y) to a rounded rectangle; negative inside."""
    qx = abs(x - cx) - half_w + radius
    qy = abs(y - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def coverage(distance):
    """Area of a pixel covered by a shape, from the distance (in pixels) at its
    centre."""
    return min(max(0.5 - distance, 0.0), 1.0)


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1.0 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def box_distance(x, y, left, top, right, bottom, radius):
    """Signed distance from (x, y) to a rounded box given by its edges."""
    return rounded_box_distance(x, y, (left + right) / 2, (top + bottom) / 2,
                                (right - left) / 2, (bottom - top) / 2, radius)


def shade(x, y, size):
    """The icon's colour at pixel-space point (x, y) of a size x size image."""
    # Edges fall on whole pixels and strokes are whole pixels wide, so that the
    # small sizes stay crisp instead of smearing every edge over two pixels.
    snap = lambda unit: round(unit * size)
    px = (0.0, 0.0, 0.0, 0.0)

    # The tile: nearly full bleed, so that small sizes keep their area.
    edge_near, edge_far = snap(0.03), size - snap(0.03)
    tile = box_distance(x, y, edge_near, edge_near, edge_far, edge_far, 0.2 * size)
    t = min(max(y / size, 0.0), 1.0)
    tile_colour = tuple(top + (bottom - top) * t
                        for top, bottom in zip(BACKGROUND_TOP, BACKGROUND_BOTTOM))
    px = over(px, tile_colour, coverage(tile))

    # The window: a frame (outer box minus inner box) and a solid title bar.
    left, top, right, bottom = snap(0.2), snap(0.26), size - snap(0.2), snap(0.78)
    stroke = max(1, snap(0.075))
    bar_bottom = snap(0.39)
    outer = box_distance(x, y, left, top, right, bottom, 0.07 * size)
    inner = box_distance(x, y, left + stroke, top + stroke, right - stroke, bottom - stroke,
                         0.02 * size)
    frame = max(outer, -inner)
    bar = max(outer, y - bar_bottom)
    px = over(px, FOREGROUND, coverage(min(frame, bar)))

    # The page: one dot in the middle of the window's content area.
    dot = math.hypot(x - size / 2, y - (bar_bottom + bottom - stroke) / 2) - 0.1 * size
    px = over(px, ACCENT, coverage(dot))
    return px


def render(size):
    """Rows of (r, g, b, a) byte tuples, top row first."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r, g, b, a = shade(x + 0.5, y + 0.5, size)
            row.append((round(r), round(g), round(b), round(a * 255)))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit icon DIB: header with doubled height, BGRA bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    # The alpha channel carries the shape; the mask is kept for old readers,
    # each row padded to a multiple of 32 bits.
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico_bytes(images):
    """An icon file holding (size, dib) entries in the given order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, dib in images:
        dimension = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(dib), offset)
        data += dib
        offset += len(dib)
    return directory + entries + data


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        rows = render(size)
        with open(os.path.join(out_dir, f"tovlen-{size}.png"), "wb") as f:
            f.write(png_bytes(rows))
        images.append((size, dib_bytes(rows)))
    with open(os.path.join(out_dir, "icon.ico"), "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main()
