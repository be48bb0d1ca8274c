// Posting work to a GLib main context: the bridge's answers and the router's
// desktop calls reach the main thread through these. Thread-safe.
#pragma once

#include <functional>

#include "shell/api_bridge.hpp"

typedef struct _GMainContext GMainContext;

namespace lorvane::shell::platform {

// A poster that runs each task on `context` (the default main context when
// null), in order, from any thread.
MainPoster poster_for(GMainContext* context);

// Runs `task` on the default main context and waits for it to end. Must not
// be called on the main thread itself (it would wait on itself): there it
// runs the task inline.
void run_on_main_and_wait(const std::function<void(std::function<void()> finished)>& task);

}  // namespace lorvane::shell::platform
