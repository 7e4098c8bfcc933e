"""Runs an end-to-end suite in a network namespace of its own, so that it has a loopback no one else uses.

The page built for these tests posts its usage record to a fixed local address, and the X server's abstract
socket, WebKitWebDriver's port and any local service live on the loopback too. In a namespace of its own
each suite (Xvfb, the driver, the program and the test) sees only its own, so suites run side by side, in
this checkout and in others. Root makes the namespace directly; anyone else makes it inside a user
namespace, then maps back to their own user before running the suite, so that the suite runs with the
user's own rights and not as the namespace's root. Where no namespace can be made, every suite takes
turns on one machine-wide lock instead, and says so.

Usage: own_network.py <command> [arguments...]
"""

import fcntl
import os
import socket
import struct
import subprocess
import sys

INSIDE = "TOSUKAYA_E2E_OWN_NETWORK"  # set for the second stage, which runs inside the new namespace
# Held by a suite for its whole run when it shares the machine's loopback; an abstract socket, so it is
# machine-wide, needs no file, and is let go when the holder ends however it ends.
LOCK_NAME = b"\0tosukaya-e2e-shared-loopback"
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


def bring_up_loopback():
    """A new network namespace starts with `lo` down; ioctl rather than ip(8), which may not be installed."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | IFF_UP))


def namespace_command():
    """The unshare(1) command that makes a network namespace here, or None when none can be made."""
    candidates = [["unshare", "--net"]] if os.geteuid() == 0 else []
    candidates.append(["unshare", "--user", "--map-root-user", "--net"])
    for command in candidates:
        try:
            probe = subprocess.run(command + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        except OSError as error:
            return None, str(error)
        if probe.returncode == 0:
            return command, None
        reason = probe.stderr.decode(errors="replace").strip() or f"unshare exited with {probe.returncode}"
    return None, reason


def run_inside(command):
    bring_up_loopback()
    user, group = os.environ.pop(INSIDE).split(":")
    if (user, group) != (str(os.geteuid()), str(os.getegid())):
        # Only the namespace's root can bring up lo; the suite itself runs as the user who started it.
        command = ["unshare", "--user", f"--map-user={user}", f"--map-group={group}", "--"] + command
    os.execvp(command[0], command)


def run_taking_turns(command, reason):
    print(f"own_network: no network namespace can be made here ({reason}); end-to-end suites on this machine "
          "share its loopback and run one at a time", file=sys.stderr, flush=True)
    lock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    while True:
        try:
            lock.bind(LOCK_NAME)
            lock.listen(64)  # waiters queue here and see the connection drop when this process ends
            break
        except OSError:
            # Another suite holds the lock; wait on its end, which the kernel reports by closing a connection.
            waiter = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                waiter.connect(LOCK_NAME)
                waiter.recv(1)
            except OSError:
                pass
            finally:
                waiter.close()
    return subprocess.call(command)


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    if INSIDE in os.environ:
        run_inside(command)
    unshare, reason = namespace_command()
    if unshare is None:
        sys.exit(run_taking_turns(command, reason))
    os.environ[INSIDE] = f"{os.geteuid()}:{os.getegid()}"
    os.execvp(unshare[0], unshare + ["--", sys.executable, os.path.abspath(__file__)] + command)


if __name__ == "__main__":
    main()
