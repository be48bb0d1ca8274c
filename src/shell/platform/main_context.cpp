/*
 * Carries tasks to a GLib main context as one-shot idle sources at default priority, each owning a
 * heap copy of its task. run_on_main_and_wait posts through the default-context poster and blocks
 * until the task calls its finished callback.
 */
#include "shell/platform/main_context.hpp"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace lorvane::shell::platform {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

MainPoster poster_for(GMainContext* context) {
  return [context](std::function<void()> task) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // drop_task frees the copied task when the source is destroyed, whether or not it ever ran.
    g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), drop_task);
    g_source_attach(source, context);
    g_source_unref(source);
  };
}

void run_on_main_and_wait(const std::function<void(std::function<void()> finished)>& task) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  // Shared ownership keeps the flag and condition variable alive for a finished call that comes
  // after this function has returned, as in the inline main-thread case.
  auto wait = std::make_shared<Wait>();
  auto finished = [wait] {
    std::lock_guard lock(wait->mutex);
    wait->finished = true;
    wait->done.notify_all();
  };
  if (g_main_context_is_owner(g_main_context_default())) {
    task(finished);
    return;  // the task finishes later on this thread; nothing to wait for here
  }
  poster_for(nullptr)([task, finished] { task(finished); });
  std::unique_lock lock(wait->mutex);
  wait->done.wait(lock, [&] { return wait->finished; });
}

}  // namespace lorvane::shell::platform
