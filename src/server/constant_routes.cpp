// The constant status replies. Nothing is checked, started or installed: the
// built-in engine needs no extra dependencies.
#include "server/routes.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kServiceVersion = "0.4.8";
constexpr std::string_view kDepsPhase = "内置一体化引擎已包含云端转写与 Tamsk 转写";
constexpr std::string_view kDepsInstallPhase = "内置引擎无需额外安装依赖";

}  // namespace

Json ping_reply(const RouteInput&) { return Json{{"ok", true}}; }

Json deps_reply(const RouteInput&) {
  return Json{{"done", 0.0},           {"import_error", nullptr},
              {"installable", false},  {"installed", true},
              {"last_error", nullptr}, {"phase", kDepsPhase},
              {"running", false},      {"size_mb", 0},
              {"total", 0.0}};
}

Json deps_install_reply(const RouteInput&) {
  return Json{{"done", 100.0},
              {"installable", false},
              {"installed", true},
              {"last_error", nullptr},
              {"phase", kDepsInstallPhase},
              {"running", false},
              {"size_mb", 0},
              {"total", 100.0}};
}

Json health_reply(const RouteInput&) {
  const Json whisper_deps{{"available", false},   {"done", 0.0},        {"import_error", nullptr},
                          {"installable", false}, {"installed", false}, {"last_error", nullptr},
                          {"phase", ""},          {"running", false},   {"size_mb", 0},
                          {"total", 0.0}};
  return Json{{"engine_errors", Json::object()},
              {"engines", {{"cloud", true}, {"vosk", false}, {"whisper", false}}},
              {"ok", true},
              {"transcribe", true},
              {"version", kServiceVersion},
              {"whisper_deps", whisper_deps}};
}

}  // namespace lorvane::server
