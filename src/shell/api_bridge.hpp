// The in-process bridge from the page to the API router: `tauri_api` runs the
// router as one task of a bounded blocking pool and hands its JSON text back
// on the main thread through a poster. The router is a plain function so
// tests can put a stand-in behind the bridge.
//
// Once the router has been called, the page always gets an answer, never a
// rejection: a rejected bridge call makes the page resend the request over
// HTTP, which for POST /api/fetch would start a second job. A router that
// throws therefore answers an `error` object; only a task the pool could not
// take is rejected.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/blocking_pool.hpp"

namespace lorvane::shell {

inline constexpr std::string_view kTaskFailed = "内部任务执行失败: {}";
inline constexpr std::string_view kPoolBusy = "后台任务已满";

// route_api(method, target, body) -> JSON text; may run on many threads.
using ApiRouter = std::function<std::string(const std::string& method, const std::string& target,
                                            const std::string& body)>;
// Runs a task on the main thread (never inline on the caller's thread).
using MainPoster = std::function<void(std::function<void()>)>;

struct ApiCall {
  std::string path;  // target: path with its query
  std::optional<std::string> method;
  std::optional<std::string> body;
};

// The method as the router gets it: absent -> "GET", upper-cased.
std::string bridge_method(const std::optional<std::string>& method);

// Starts the call; `done` runs on the main thread (through `post`) with the
// router's text, or with the rejection text when the pool refused the task.
void tauri_api(BlockingPool& pool, ApiRouter router, ApiCall call, MainPoster post,
               std::function<void(Result<std::string>)> done);

}  // namespace lorvane::shell
