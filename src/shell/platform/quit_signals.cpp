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

// Whether the signal is set to be ignored, as a starter leaves it.
bool ignored(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

}  // namespace

void install_quit_signals() {
  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  for (int signal : {SIGINT, SIGHUP}) {
    if (!ignored(signal)) g_unix_signal_add(signal, on_quit_signal, nullptr);
  }
}

}  // namespace lorvane::shell::platform
