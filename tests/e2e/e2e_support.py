"""What the end-to-end tests and the event-flood bench share: fixtures, waiting, and the program's processes."""

import os
import struct
import subprocess
import time
import zlib
from pathlib import Path


def make_fixture(kind, path):
    """Writes a HEIF test fixture of `kind` (see make_heif_fixture) to `path`, making its folder."""
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([os.environ["TOSUKAYA_HEIF_FIXTURE"], kind, str(path)], check=True)


def encode_heif(path, width, height, rows, quality):
    """Encodes `height` rows of `width` RGB pixels (`rows(y)` gives a row's bytes) as HEIF with heif-enc,
    through a PNG beside `path` that is removed afterwards."""
    raw = b"".join(b"\0" + rows(y) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = path.with_suffix(".png")
    png.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
    subprocess.run(["heif-enc", "-q", str(quality), "-o", str(path), str(png)], check=True, stdout=subprocess.DEVNULL)
    png.unlink()


def wait_until(condition, timeout):
    """Polls `condition` until it gives a truthy value or `timeout` seconds pass; gives its last value."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def child_pids(parent):
    """The ids of the processes whose parent is `parent`."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                # The parent id is the second field after the command name, which may hold blanks.
                if int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1]) == parent:
                    found.append(int(entry.name))
            except (OSError, IndexError, ValueError):
                pass
    return found


def children_running(parent, program):
    """Child processes of `parent` that run `program` (matched by their executable)."""
    target = os.path.realpath(program)
    found = []
    for pid in child_pids(parent):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == target:
                found.append(pid)
        except OSError:
            pass
    return found


def has_ended(pid):
    """True once the process is gone or a zombie (the driver may not have reaped it yet)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True
