/*
 * Maps an API request onto one entry of a fixed route table by exact upper-cased method and
 * query-free path, decodes the query, and runs the route on the caller's thread. A route either
 * returns a Json document, which is dumped at the end, or writes its reply text itself, which is
 * passed through unchanged. An exception from any step of routing is logged and becomes an error
 * object, and a failing dump gives a fixed error text, so route_api always returns text.
 * route_never_waits reads the same table, so its answer always matches the routes that run.
 */
#include "server/router.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "server/http_framing.hpp"
#include "server/routes.hpp"
#include "server/server_log.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kNotFound = "未找到接口: {} {}";
constexpr std::string_view kRouteFailed = "接口处理异常";
constexpr std::string_view kSerializeFailed = R"({"error":"序列化响应失败"})";

using RouteHandler = Json (*)(const RouteInput&);
// A route that writes its reply text itself (a job's record holds a whole
// note; writing it directly spares a deep copy on every poll).
using TextRouteHandler = std::string (*)(const RouteInput&);

// Whether a route may make its caller wait (network, a dialog, a process).
enum class Waits { Never, Maybe };

struct Route {
  std::string_view method;
  std::string_view path;
  RouteHandler handler;
  // run_route checks this first: when it is set, `handler` is not called, so each entry sets
  // exactly one of the two.
  TextRouteHandler text_handler = nullptr;
  // Only Maybe makes route_never_waits return false, which keeps the route off the reading
  // threads.
  Waits waits = Waits::Never;
};

// find_route returns the first entry whose method and path both match, so the order of distinct
// pairs does not matter.
constexpr std::array kRoutes{
    Route{"GET", "/api/job", nullptr, job_route_text},
    Route{"GET", "/api/ping", ping_reply},
    Route{"GET", "/api/deps", deps_reply},
    Route{"GET", "/api/health", health_reply},
    Route{"GET", "/api/search", search_route, nullptr, Waits::Maybe},
    Route{"GET", "/api/login/qr", login_qr_route, nullptr, Waits::Maybe},
    Route{"GET", "/api/login/poll", login_poll_route, nullptr, Waits::Maybe},
    Route{"GET", "/api/login/user", login_user_route, nullptr, Waits::Maybe},
    Route{"POST", "/api/fetch", fetch_route, nullptr, Waits::Maybe},
    Route{"POST", "/api/open-url", open_url_route, nullptr, Waits::Maybe},
    Route{"POST", "/api/pick-folder", pick_folder_route, nullptr, Waits::Maybe},
    Route{"POST", "/api/deps/install", deps_install_reply},
};

// Linear scan with exact byte comparison, so "/api/ping/" or "/api/ping?x" do not match; callers
// strip the query first.
const Route* find_route(std::string_view method, std::string_view path) {
  for (const Route& route : kRoutes) {
    if (route.method == method && route.path == path) return &route;
  }
  return nullptr;
}

// The reply of the route, as a document or as text already written.
struct RouteReply {
  Json document;
  std::optional<std::string> text;
};

RouteReply run_route(std::string_view method, std::string_view target, std::string_view body) {
  // "/api/job?id=7" gives path "/api/job" and query "id=7"; with no '?', substr(0, npos) is the
  // whole target and the query is empty.
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query = mark == std::string_view::npos ? "" : target.substr(mark + 1);
  const std::string upper = upper_method(method);
  const Route* route = find_route(upper, path);
  // The reply names the upper-cased method, so a request with "get" for an unknown path reports
  // "GET".
  if (!route) return {Json{{"error", fmt::format(fmt::runtime(kNotFound), upper, path)}}, {}};
  const http::QueryMap decoded = http::form_decode_map(query);
  // `input` refers to `decoded`, which lives only until this function returns, so a handler must
  // not keep the reference.
  const RouteInput input{decoded, body};
  // The empty Json is a placeholder; route_api returns the text without dumping the document.
  if (route->text_handler) return {Json(), route->text_handler(input)};
  return {route->handler(input), {}};
}

}  // namespace

Json body_json_or_empty(std::string_view body) {
  auto parsed = parse_json(body);
  // An empty or malformed body yields {}, so a route reads missing fields instead of failing.
  return parsed ? std::move(*parsed) : Json::object();
}

std::uint64_t parse_limit(std::string_view text, std::uint64_t fallback) {
  // "+12" gives 12. "-3", "+", "++1" and "" fail the digit check and give the fallback.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return fallback;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12a" stops early and gives the fallback; a value above 2^64-1 reports result_out_of_range and
  // also gives the fallback.
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

bool route_never_waits(std::string_view method, std::string_view target) {
  const Route* route = find_route(upper_method(method), target.substr(0, target.find('?')));
  // An unknown route counts as never waiting, because its reply is the not-found object.
  return route == nullptr || route->waits == Waits::Never;
}

std::string route_api(std::string_view method, std::string_view target, std::string_view body) {
  RouteReply reply;
  try {
    reply = run_route(method, target, body);
  } catch (...) {
    log_failure(kRouteFailed, current_exception_text());
    // The caller still gets one JSON object, while the exception text goes only to the log.
    reply = {Json{{"error", std::string(kRouteFailed)}}, {}};
  }
  if (reply.text) return std::move(*reply.text);
  try {
    return dump_json(reply.document);
  } catch (...) {
    return std::string(kSerializeFailed);
  }
}

}  // namespace lorvane::server
