// A later start sends its command line to the running one together with its
// environment (G_APPLICATION_SEND_ENVIRONMENT), which is where a launcher
// puts the startup id and the activation token. The running instance never
// runs GApplication's own loop: GTK's main loop dispatches the bus calls.
#include "shell/platform/single_instance.hpp"

#include <gio/gio.h>

#include <string>

#include "shell/app_config.hpp"

namespace lorvane::shell::platform {
namespace {

std::function<void(Activation)>& later_start() {
  static std::function<void(Activation)> present;
  return present;
}

void present_later_start(const Activation& activation) {
  if (later_start()) later_start()(activation);
}

gint on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer) {
  present_later_start(
      activation_from_environment(g_application_command_line_get_environ(command_line)));
  return 0;
}

void on_activate(GApplication*, gpointer) { present_later_start(Activation{}); }

}  // namespace

std::optional<int> claim_single_instance(int argc, char** argv) {
  std::string id(kAppId);
  GApplication* app = g_application_new(
      id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                 G_APPLICATION_SEND_ENVIRONMENT));
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    g_clear_error(&error);  // no session bus: nothing to hand over to
    g_object_unref(app);
    return std::nullopt;
  }
  if (g_application_get_is_remote(app)) {
    int status = g_application_run(app, argc, argv);
    g_object_unref(app);
    return status;
  }
  // The first instance: the application object lives until the process ends.
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_application_set_default(app);
  return std::nullopt;
}

void on_later_start(std::function<void(Activation)> present) { later_start() = std::move(present); }

}  // namespace lorvane::shell::platform
