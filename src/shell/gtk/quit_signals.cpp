// SIGTERM, SIGINT and SIGHUP end the program as closing its window does.
#include "shell/gtk/quit_signals.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <initializer_list>

namespace tosukaya::shell::gtk {
namespace {

// Runs on the UI thread, not in the signal handler: GLib only notes the signal there and wakes the loop.
gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_termination_signals() {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, &on_quit_signal, nullptr);
}

}  // namespace tosukaya::shell::gtk
