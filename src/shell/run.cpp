/*
 * Starts the program: a later start hands over to the running one and returns its status;
 * otherwise the start activation is taken, leftover temp folders are removed, the local service is
 * started, and its token, port and router go with the automation flag and the activation to the
 * desktop loop.
 */
#include "shell/run.hpp"

#include <glib.h>

#include <csignal>
#include <cstring>
#include <string_view>

#include "cloud_asr/temp_folder.hpp"
#include "common/env.hpp"
#include "shell/app_config.hpp"
#include "shell/platform/activation.hpp"
#include "shell/platform/desktop_app.hpp"
#include "shell/platform/single_instance.hpp"
#include "shell/service_link.hpp"

namespace lorvane::shell {
namespace {

// The flag may stand anywhere after argv[0], but it counts only when LORVANE_TEST_AUTOMATION is
// exactly "1"; the flag alone does nothing.
bool automation_requested(int argc, char** argv) {
  bool flag = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") flag = true;
  }
  auto allowed = first_env({"LORVANE_TEST_AUTOMATION"});
  return flag && allowed && *allowed == "1";
}

}  // namespace

int run(int argc, char** argv) {
  // With SIGPIPE ignored, a write to a closed pipe or socket fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A later start hands over to the running program before anything starts.
  g_set_prgname(std::string(kAppId).c_str());
  if (auto handed_over = platform::claim_single_instance(argc, argv)) return *handed_over;
  platform::Activation activation = platform::take_start_activation();
  cloud_asr::remove_orphaned_temp_folders();  // audio left by runs that did not end cleanly
  ServiceLink service = start_service();
  platform::DesktopOptions options;
  options.token = service.token;
  options.port = service.port;
  options.router = std::move(service.router);
  options.automation = automation_requested(argc, argv);
  options.activation = std::move(activation);
  install_router_desktop();
  return platform::run_desktop(std::move(options));
}

}  // namespace lorvane::shell
