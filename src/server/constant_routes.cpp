// The status replies. Nothing is started or installed; the engine status
// says only what is true here: local transcription runs through the local
// speech service when one is set (LORVANE_STT_URL), and this program
// installs no engine of its own.
#include "cloud_asr/provider.hpp"
#include "common/env.hpp"
#include "server/routes.hpp"

namespace lorvane::server {
namespace {

constexpr std::string_view kServiceVersion = "0.4.8";
constexpr std::string_view kDepsPhaseLocal = "已设置本地语音识别服务：本机方案经由它转写";
constexpr std::string_view kDepsPhaseNone =
    "未设置本地语音识别服务：本机方案无法转写，可设置 LORVANE_STT_URL 或改选云端转写";
constexpr std::string_view kDepsInstallPhase =
    "本程序不安装任何依赖：本地转写需要另行设置本地语音识别服务";

bool local_service_set() { return first_env(cloud_asr::STT_URL_VARIABLES).has_value(); }

}  // namespace

Json ping_reply(const RouteInput&) { return Json{{"ok", true}}; }

Json deps_reply(const RouteInput&) {
  const bool installed = local_service_set();
  return Json{{"done", 0.0},           {"import_error", nullptr},
              {"installable", false},  {"installed", installed},
              {"last_error", nullptr}, {"phase", installed ? kDepsPhaseLocal : kDepsPhaseNone},
              {"running", false},      {"size_mb", 0},
              {"total", 0.0}};
}

Json deps_install_reply(const RouteInput&) {
  return Json{{"done", 100.0},
              {"installable", false},
              {"installed", local_service_set()},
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
