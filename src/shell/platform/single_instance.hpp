// One program per user session: the application id is claimed on the
// session bus (GApplication uniqueness). The first start keeps it for its
// whole run and is told of every later start with that start's proof of a
// user action (its launcher's startup id or activation token); a later start
// hands over and ends with the running one's answer, status 0, its arguments
// changing nothing. With no session bus the program runs alone. Main thread
// only; the handler runs on the main thread, in the main loop.
#pragma once

#include <functional>
#include <optional>

#include "shell/platform/activation.hpp"

namespace lorvane::shell::platform {

// Claims the id, before anything else starts. Returns nullopt when this
// process goes on as the one instance (or alone); returns the exit status for
// this process when another instance runs and was asked to present its
// window.
std::optional<int> claim_single_instance(int argc, char** argv);

// What the one instance does for each later start (called in the main loop;
// a start that arrives before this is set presents nothing more than the
// window's own first showing).
void on_later_start(std::function<void(Activation)> present);

}  // namespace lorvane::shell::platform
