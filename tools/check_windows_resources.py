#!/usr/bin/env python3
"""Compiles the program file's resource script with the MinGW resource compiler and checks what
Windows will find in it: the icon group 32512 with its four images, the version resource and the
common-controls manifest, all in English (United States).

  check_windows_resources.py <windres> <resource script> <output .res>
"""

import os
import struct
import subprocess
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 0x0409
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def read_id(data, offset):
    """A resource type or name: 0xFFFF + number, or a NUL-terminated UTF-16 text."""
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def align4(n):
    return (n + 3) & ~3


def read_res(data):
    """{(type, name): (language, bytes)} of a .res file."""
    resources = {}
    offset = 0
    while offset < len(data):
        data_size, header_size = struct.unpack_from("<II", data, offset)
        kind, at = read_id(data, offset + 8)
        name, at = read_id(data, at)
        at = align4(at)
        _, _, language = struct.unpack_from("<IHH", data, at)
        body = data[offset + header_size : offset + header_size + data_size]
        if data_size:  # the file starts with an empty entry
            resources[(kind, name)] = (language, body)
        offset = align4(offset + header_size + data_size)
    return resources


def read_version_node(data, offset):
    """One node of VS_VERSIONINFO: (key, value bytes, value type, children)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while struct.unpack_from("<H", data, key_end)[0] != 0:
        key_end += 2
    key = data[offset + 6 : key_end].decode("utf-16-le")
    at = align4(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[at : at + value_bytes]
    at = align4(at + value_bytes)
    children = []
    while at < end:
        child, at = read_version_node(data, at)
        children.append(child)
        at = align4(at)
    return (key, value, value_type, children), end


def check_icons(resources):
    group = resources.get((RT_GROUP_ICON, 32512))
    if not check(group is not None, "no icon group 32512"):
        return
    language, body = group
    check(language == ENGLISH_US, f"icon group language {language:#06x}")
    reserved, kind, count = struct.unpack_from("<HHH", body, 0)
    check((reserved, kind, count) == (0, 1, 4), f"icon group header {(reserved, kind, count)}, want 4 icons")
    for i in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", body, 6 + 14 * i)
        edge = width or 256
        check(width == height, f"icon {i} is not square")
        check(bits == 32, f"icon {edge} has {bits} bits per pixel")
        image = resources.get((RT_ICON, icon_id))
        if not check(image is not None, f"icon {edge} image {icon_id} missing"):
            continue
        data = image[1]
        check(len(data) == size, f"icon {edge} size {len(data)} != {size}")
        if edge == 256:
            check(data.startswith(b"\x89PNG\r\n\x1a\n"), "icon 256 is not PNG")
        else:
            header = struct.unpack_from("<IiiHH", data, 0)
            check(header == (40, edge, 2 * edge, 1, 32), f"icon {edge} is not a 32-bit bitmap: {header}")
    edges = sorted((struct.unpack_from("<B", body, 6 + 14 * i)[0] or 256) for i in range(count))
    check(edges == [16, 32, 128, 256], f"icon sizes {edges}")


def check_version(resources):
    version = resources.get((RT_VERSION, 1))
    if not check(version is not None, "no version resource"):
        return
    language, body = version
    check(language == ENGLISH_US, f"version language {language:#06x}")
    (key, fixed, _, children), _ = read_version_node(body, 0)
    check(key == "VS_VERSION_INFO", f"version root {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
    check(signature == 0xFEEF04BD, "no fixed file information")
    check((file_ms, file_ls) == (0x00010002, 0), f"file version {file_ms:#x}.{file_ls:#x}, want 1.2.0.0")
    check((product_ms, product_ls) == (0x00010002, 0), f"product version {product_ms:#x}.{product_ls:#x}, want 1.2.0.0")

    strings = {}
    translation = None
    for child_key, _, _, grandchildren in children:
        if child_key == "StringFileInfo":
            for table_key, _, _, values in grandchildren:
                check(table_key == "040904b0", f"string table {table_key!r}, want 040904b0")
                for name, value, _, _ in values:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
        elif child_key == "VarFileInfo":
            for var_key, value, _, _ in grandchildren:
                if var_key == "Translation":
                    translation = struct.unpack("<HH", value)
    want = {
        "CompanyName": "tosuka-ya",
        "FileDescription": "tosukaya",
        "ProductName": "tosukaya",
        "FileVersion": "0.1.0",
        "ProductVersion": "0.1.0",
    }
    for name, text in want.items():
        check(strings.get(name) == text, f"version string {name} = {strings.get(name)!r}, want {text!r}")
    check(translation == (ENGLISH_US, 1200), f"translation {translation}, want (0x0409, 1200)")


def check_manifest(resources):
    manifest = resources.get((RT_MANIFEST, 1))
    if not check(manifest is not None, "no manifest 1"):
        return
    language, body = manifest
    check(language == ENGLISH_US, f"manifest language {language:#06x}")
    text = body.decode("utf-8")
    check('name="Microsoft.Windows.Common-Controls"' in text, "manifest names no common controls")
    check('version="6.0.0.0"' in text, "manifest asks for no common controls 6.0.0.0")


def main():
    windres, script, output = sys.argv[1:4]
    # The system C preprocessor stands in for MinGW's, which the resource compiler calls by default.
    command = [windres, "--preprocessor=cpp", "-I", os.path.dirname(os.path.abspath(script)), "-i", script, "-O", "res", "-o", output]
    subprocess.run(command, check=True)
    with open(output, "rb") as f:
        resources = read_res(f.read())
    check_icons(resources)
    check_version(resources)
    check_manifest(resources)
    # The same script must also compile to an object file that a Windows link can take.
    subprocess.run(command[:-4] + ["-O", "coff", "-o", output + ".o"], check=True)
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if not failures:
        print("Windows resources OK:", len(resources), "resources")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
