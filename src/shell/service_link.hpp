// The shell's link to the local service: starting it (token and port for the
// commands, the router for the bridge) and filling in the router's desktop
// interface (opening links, the folder picker) with the shell's own GTK/GIO
// layer run on the main thread. Called once by run, on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "shell/api_bridge.hpp"

namespace lorvane::shell {

struct ServiceLink {
  std::string token;
  std::uint16_t port = 0;
  ApiRouter router;
};

// Starts the service (never fails: an unbound service reports the fallback
// port) and returns what the shell keeps of it.
ServiceLink start_service();

// Routes the router's open-url and pick-folder calls to the desktop layer.
void install_router_desktop();

}  // namespace lorvane::shell
