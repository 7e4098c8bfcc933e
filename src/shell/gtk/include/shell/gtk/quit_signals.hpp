// SIGTERM, SIGINT and SIGHUP end the program as closing its window does.
#pragma once

namespace tosukaya::shell::gtk {

// Call on the UI thread once GTK is initialised. Each of the three signals then quits the window event
// loop from that thread, so the process ends through the same last clean-up as a window close (the
// temporary files of writes under way are removed) and with its exit code, 0.
void quit_on_termination_signals();

}  // namespace tosukaya::shell::gtk
