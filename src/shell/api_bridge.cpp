/*
 * Runs the page's API calls off the main thread and hands back their text on it. tauri_api wraps
 * the callback in a shared pointer, submits one pool task that runs the router and posts the
 * answer, and posts a rejection itself when the pool refuses the task. run_router turns any
 * exception into an error JSON object, so a call that reaches the router always answers with a
 * text.
 */
#include "shell/api_bridge.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "common/json.hpp"
#include "common/text.hpp"

namespace lorvane::shell {
namespace {

std::string task_failure(std::string_view cause) {
  // fmt::runtime is needed because the template is a string_view constant, not a literal checked
  // at compile time.
  return fmt::format(fmt::runtime(kTaskFailed), cause);
}

// The router's text, or an error object when it threw.
std::string run_router(const ApiRouter& router, const ApiCall& call) {
  try {
    return router(bridge_method(call.method), call.path, call.body.value_or(""));
  } catch (const std::exception& error) {
    return dump_json(Json{{"error", task_failure(error.what())}});
  } catch (...) {
    return dump_json(Json{{"error", task_failure("unknown exception")}});
  }
}

}  // namespace

std::string bridge_method(const std::optional<std::string>& method) {
  return method ? to_upper(*method) : std::string("GET");
}

void tauri_api(BlockingPool& pool, ApiRouter router, ApiCall call, MainPoster post,
               std::function<void(Result<std::string>)> done) {
  // Shared so that both the task's posted answer and the refusal path below can reach the single
  // callback, while the lambdas stay copyable as std::function requires.
  auto shared_done = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
  bool queued = pool.submit(
      [router = std::move(router), call = std::move(call), post, shared_done]() mutable {
        // The text is shared so the posted lambda stays copyable; the string is moved out of it
        // once, when the callback runs.
        auto text = std::make_shared<std::string>(run_router(router, call));
        post([shared_done, text] { (*shared_done)(std::move(*text)); });
      });
  // A refused task is dropped unrun, so the rejection here is the only answer `done` receives.
  if (!queued) {
    post([shared_done] { (*shared_done)(fail(task_failure(kPoolBusy))); });
  }
}

}  // namespace lorvane::shell
