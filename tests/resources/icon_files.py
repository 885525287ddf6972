"""Reading the icon PNGs back, for the resource and install checks."""
import struct
import zlib

EXPECTED_SIZES = (16, 24, 32, 48, 64, 128, 256)


def read_png(path):
    """(size, rows of (r, g, b, a)) of one of our square RGBA icon PNGs.

    Refuses anything but 8-bit RGBA, non-interlaced; rows must use filter 0,
    which is how the icon generator writes them (so that readers need nothing
    but zlib)."""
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
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            raise ValueError(f"{path}: row {y} uses filter {line[0]}")
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(width)])
    return width, rows
