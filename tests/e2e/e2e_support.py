"""What the end-to-end tests and the event-flood bench share: fixtures, waiting, and the program's processes."""

import os
import subprocess
import time
from pathlib import Path


def make_fixture(kind, path):
    """Writes a HEIF test fixture of `kind` (see make_heif_fixture) to `path`, making its folder."""
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([os.environ["TOSUKAYA_HEIF_FIXTURE"], kind, str(path)], check=True)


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
