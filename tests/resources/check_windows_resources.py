#!/usr/bin/env python3
"""Compiles the Windows resource script and checks what the program file would
carry: the icon group with its seven sizes at 32 bits per pixel, the version
record's fixed and string fields, and the manifest's common-controls request.

    check_windows_resources.py <windres> <tovlen.rc> <icons-dir>

The compiler runs with the host's C preprocessor, so no cross compiler is
needed; the compiled .res file is read back here field by field.
"""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from icon_files import EXPECTED_SIZES, read_png  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
MANIFEST_NS = "{urn:schemas-microsoft-com:asm.v1}"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def align4(offset):
    return (offset + 3) & ~3


def read_name(data, offset):
    """A resource type or name: an ordinal (0xFFFF, id) or a UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        (ordinal,) = struct.unpack_from("<H", data, offset + 2)
        return ordinal, offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def read_res(data):
    """{(type, name): bytes} of every resource in a .res file."""
    resources = {}
    offset = 0
    while offset + 8 <= len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, after = read_name(data, offset + 8)
        name, _ = read_name(data, after)
        body = offset + header_size
        if data_size:
            resources[(kind, name)] = data[body:body + data_size]
        offset = align4(body + data_size)
    return resources


def read_version_node(data, offset=0):
    """One node of a version record: (key, value bytes, wType, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_start:value_start + value_bytes]
    children = []
    child = align4(value_start + value_bytes)
    while child < end:
        node, child_end = read_version_node(data, child)
        children.append(node)
        child = align4(child_end)
    return (key, value, value_type, children), end


def version_strings(root):
    """{name: text} of every string value under StringFileInfo."""
    strings = {}
    for key, _, _, tables in root[3]:
        if key != "StringFileInfo":
            continue
        for _, _, _, entries in tables:
            for name, value, _, _ in entries:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return strings


def check_icons(resources, icons_dir):
    groups = [data for (kind, _), data in resources.items() if kind == RT_GROUP_ICON]
    if not check(len(groups) == 1, f"expected one icon group, found {len(groups)}"):
        return
    group = groups[0]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    check((reserved, kind) == (0, 1), "icon group header is not an icon directory")
    sizes = []
    for index in range(count):
        width, height, _, _, planes, bits, size, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * index)
        width, height = width or 256, height or 256
        sizes.append(width)
        check(width == height, f"icon {icon_id} is {width}x{height}, not square")
        check(bits == 32, f"icon {width}: {bits} bits per pixel in the group, not 32")
        image = resources.get((RT_ICON, icon_id))
        if not check(image is not None and len(image) == size,
                     f"icon {width}: image {icon_id} missing or of the wrong length"):
            continue
        header, dib_width, dib_height, _, dib_bits = struct.unpack_from("<IiiHH", image, 0)
        check((header, dib_width, dib_height, dib_bits) == (40, width, 2 * width, 32),
              f"icon {width}: image is not a {width}x{width} 32-bit DIB")
        # The embedded image must be the very picture that ships as the PNG.
        png_width, png_rows = read_png(os.path.join(icons_dir, f"tovlen-{width}.png"),
                                     only_unfiltered=True)
        bgra = b"".join(bytes((b, g, r, a)) for row in reversed(png_rows)
                        for r, g, b, a in row)
        check(png_width == width and image[40:40 + len(bgra)] == bgra,
              f"icon {width}: pixels differ from tovlen-{width}.png")
    check(sorted(sizes) == list(EXPECTED_SIZES),
          f"icon sizes {sorted(sizes)}, expected {list(EXPECTED_SIZES)}")


def check_version(resources):
    record = resources.get((RT_VERSION, 1))
    if not check(record is not None, "no version record"):
        return
    root, _ = read_version_node(record)
    check(root[0] == "VS_VERSION_INFO", f"version record key is {root[0]!r}")
    fixed = struct.unpack_from("<13I", root[1], 0)
    check(fixed[0] == 0xFEEF04BD, "version record has no fixed file information")
    file_version = (fixed[2] >> 16, fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF)
    product_version = (fixed[4] >> 16, fixed[4] & 0xFFFF, fixed[5] >> 16, fixed[5] & 0xFFFF)
    check(file_version == (1, 0, 0, 0), f"fixed file version {file_version}")
    check(product_version == (1, 0, 0, 0), f"fixed product version {product_version}")
    strings = version_strings(root)
    for name, expected in (("ProductName", "Tovlen"), ("FileVersion", "1.0.0"),
                           ("ProductVersion", "1.0.0")):
        check(strings.get(name) == expected,
              f"version string {name} is {strings.get(name)!r}, expected {expected!r}")


def check_manifest(resources):
    manifest = resources.get((RT_MANIFEST, 1))
    if not check(manifest is not None, "no process manifest (type 24, id 1)"):
        return
    root = ElementTree.fromstring(manifest)
    identities = root.findall(f"./{MANIFEST_NS}dependency/{MANIFEST_NS}dependentAssembly/"
                              f"{MANIFEST_NS}assemblyIdentity")
    versions = [identity.get("version") for identity in identities
                if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    check(versions == ["6.0.0.0"], f"common-controls dependency versions {versions}")


def main():
    windres, script, icons_dir = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as temp:
        output = os.path.join(temp, "tovlen.res")
        compiled = subprocess.run(
            [windres, "--preprocessor=cpp", "-i", script, "-O", "res", "-o", output],
            capture_output=True, text=True)
        if compiled.returncode != 0:
            print(f"windres failed:\n{compiled.stderr}", file=sys.stderr)
            return 1
        with open(output, "rb") as f:
            resources = read_res(f.read())
    check_icons(resources, icons_dir)
    check_version(resources)
    check_manifest(resources)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
