#!/bin/sh
# Runs a command under its own Xvfb.
# -noreset: by default the server resets whenever its last client disconnects, and refuses connections
# meanwhile; the tests open short connections of their own, so a program starting at that moment could
# not open its display.
# A random first display number keeps runs that start together (ctest -j, other checkouts) from
# settling on one server, which xvfb-run -a alone (searching from :99) can do.
start=$(( $(od -An -N2 -tu2 /dev/urandom) % 4000 + 100 ))
exec xvfb-run -a -n "$start" -s "-screen 0 1600x1200x24 -nolisten tcp -noreset" "$@"
