"""Reading the icon PNGs back, for the resource and install checks."""
import struct
import zlib

EXPECTED_SIZES = (16, 24, 32, 48, 64, 128, 256)


def _unfilter(kind, line, previous, bpp=4):
    """One PNG scan line with its filter undone."""
    out = bytearray(line)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        up = previous[i]
        corner = previous[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + left) & 0xFF
        elif kind == 2:
            out[i] = (out[i] + up) & 0xFF
        elif kind == 3:
            out[i] = (out[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            out[i] = (out[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        elif kind != 0:
            raise ValueError(f"unknown PNG filter {kind}")
    return out


def read_png(path, only_unfiltered=False):
    """(size, rows of (r, g, b, a)) of a square 8-bit RGBA non-interlaced PNG.

    With only_unfiltered, every row must use filter 0: that is how the icon
    generator writes our icons, so that readers need nothing but zlib."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    offset, idat, header = 8, b"", None
    while offset < len(data):
        (length,) = struct.unpack_from(">I", data, offset)
        kind = data[offset + 4:offset + 8]
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0) or width != height:
        raise ValueError(f"{path}: not a square 8-bit RGBA non-interlaced PNG")
    raw = zlib.decompress(idat)
    stride = 1 + width * 4
    rows, previous = [], bytes(width * 4)
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if only_unfiltered and line[0] != 0:
            raise ValueError(f"{path}: row {y} uses filter {line[0]}")
        previous = _unfilter(line[0], line[1:], previous)
        rows.append([tuple(previous[4 * x:4 * x + 4]) for x in range(width)])
    return width, rows
