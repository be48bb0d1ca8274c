// The in-process bridge against the HTTP road for the same request: a
// `tauri_api` ping (a task on the bridge's pool, the answer posted back to a
// main context) and an HTTP GET of /api/ping with the token on loopback, each
// timed over the same number of calls in one run. Prints both and their
// ratio; fails when the bridge costs more than half the HTTP road.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "common/http.hpp"
#include "server/router.hpp"
#include "server/server_manager.hpp"
#include "shell/api_bridge.hpp"
#include "shell/platform/main_context.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 2000;
constexpr double kMaxRatio = 0.5;

double bridge_seconds() {
  GMainContext* context = g_main_context_new();
  lorvane::shell::BlockingPool pool(16, 256);
  lorvane::shell::ApiRouter router = [](const std::string& m, const std::string& t,
                                        const std::string& b) {
    return lorvane::server::route_api(m, t, b);
  };
  auto poster = lorvane::shell::platform::poster_for(context);
  auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    std::optional<lorvane::Result<std::string>> answer;
    lorvane::shell::tauri_api(pool, router, {"/api/ping", std::nullopt, std::nullopt}, poster,
                              [&](lorvane::Result<std::string> text) { answer = std::move(text); });
    while (!answer) g_main_context_iteration(context, TRUE);
    if (!*answer || **answer != R"({"ok":true})") std::abort();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  g_main_context_unref(context);
  return seconds;
}

double http_seconds(const lorvane::server::ServerManager& manager) {
  auto client = lorvane::http::Client::create({}).value();
  lorvane::http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(manager.port) + "/api/ping";
  request.headers = {{"x-sundaro-token", manager.token}};
  auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    auto reply = client.send(request);
    if (!reply || reply->body != R"({"ok":true})") std::abort();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  auto manager = lorvane::server::ServerManager::start();
  http_seconds(manager);  // warm both roads up
  bridge_seconds();
  double http = http_seconds(manager);
  double bridge = bridge_seconds();
  double ratio = bridge / http;
  std::printf("tauri_api ping: %.1f us per call\n", bridge * 1e6 / kCalls);
  std::printf("HTTP GET /api/ping: %.1f us per call\n", http * 1e6 / kCalls);
  std::printf("bridge / HTTP ratio: %.3f (target <= %.1f)\n", ratio, kMaxRatio);
  return ratio <= kMaxRatio ? 0 : 1;
}
