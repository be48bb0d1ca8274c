// The program's one-per-session claim on the session bus, as the desktop
// tests see it: whether a running program holds the application id, so that
// each test starts a fresh instance rather than handing over to the one an
// earlier test left behind. Blocking; any thread.
#pragma once

#include <chrono>

namespace lorvane::gui_test {

// Whether the application id com.ferrowind.lorvane has an owner on the
// session bus now.
bool instance_running();

// Waits until no program holds the id (the previous one has ended and the
// bus has seen it go); false at the deadline.
bool wait_for_no_instance(std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace lorvane::gui_test
