#include "shell/platform/quit_signals.hpp"

#include <glib-unix.h>

#include <csignal>

#include "shell/platform/desktop_app.hpp"

namespace lorvane::shell::platform {
namespace {

gboolean on_quit_signal(gpointer) {
  quit_process();
  return G_SOURCE_REMOVE;
}

}  // namespace

void install_quit_signals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_quit_signal, nullptr);
}

}  // namespace lorvane::shell::platform
