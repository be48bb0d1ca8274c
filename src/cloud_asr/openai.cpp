// The audio file is checked here first (so a missing file gives our read
// message rather than a failed connection) and then streamed from disk by
// the HTTP layer's multipart file part, whose length is known in advance.
// The reply is read with a bound and tested for its status before parsing.
#include "cloud_asr/openai.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "cloud_asr/client_support.hpp"
#include "cloud_asr/cue_makers.hpp"
#include "cloud_asr/limits.hpp"
#include "cloud_asr/redact.hpp"
#include "common/endpoints.hpp"
#include "common/env.hpp"
#include "common/http.hpp"
#include "common/log.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

constexpr std::string_view kLogTarget = "lorvane::cloud_asr::openai";
constexpr std::string_view kDefaultLanguage = "zh";
constexpr std::string_view kAudioContentType = "audio/mp4";
constexpr std::string_view kFallbackFileName = "audio.m4a";
constexpr std::string_view kResponseFormat = "verbose_json";
constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::size_t kDetailScalars = 200;
// A single text cue spans the limit only when the limit is a real length.
constexpr double kLongestTextCue = 1e8;
constexpr double kShortTextCue = 1;

constexpr auto kTotalTimeout = std::chrono::seconds(600);
constexpr auto kConnectTimeout = std::chrono::seconds(20);

// Fails with the system's reason when the file cannot be opened for reading
// or is not a regular file.
Result<void> check_audio_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(with_cause(OPENAI_READ_AUDIO_MESSAGE, errno_text(errno)));
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) return fail(with_cause(OPENAI_READ_AUDIO_MESSAGE, kNotRegularFile));
  return {};
}

std::string upload_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return std::string(kFallbackFileName);
  return name;
}

// The reply's status and body text (as valid UTF-8), or the send or read failure.
Result<std::pair<long, std::string>> upload(const http::Request& request) {
  auto client = build_speech_client(kTotalTimeout, kConnectTimeout, OPENAI_CLIENT_MESSAGE);
  if (!client) return fail(client.error());
  auto response = client->send(request);
  if (!response) return fail(with_cause(OPENAI_CONNECT_MESSAGE, response.error()));
  log_record(LogLevel::Debug, kLogTarget, fmt::format("upload answered HTTP {}", response->status));
  auto body = response->text();
  if (!body) return fail(with_cause(OPENAI_REPLY_READ_MESSAGE, body.error()));
  return std::pair<long, std::string>(response->status, sanitize_utf8(*body));
}

// The message of an error reply; an echo of the key in the reply's text is
// removed (before the body is cut, so no part of it is left), the message's
// own words stay whole.
std::string status_message(long status, const std::string& body, std::string_view api_key) {
  std::optional<std::string> cause;
  if (auto reply = parse_json(body)) cause = api_error_message(*reply);
  return fmt::format(fmt::runtime(OPENAI_STATUS_MESSAGE), status,
                     cause ? without_secret(*cause, api_key)
                           : take_scalars(without_secret(body, api_key), kDetailScalars));
}

// The cues of a success reply, or the message why there are none.
Result<std::vector<bilibili::Cue>> reply_cues(const Json& reply, double duration) {
  double limit = kNoTimeLimitSeconds;
  const Json* reported = json_member(reply, "duration");
  if (reported != nullptr && reported->is_number() && reported->get<double>() > 0) {
    limit = reported->get<double>();
  } else if (duration > 0) {
    limit = duration;
  }
  const Json* segments = json_member(reply, "segments");
  if (segments != nullptr && segments->is_array() && !segments->empty()) {
    auto cues = parse_segments(reply, limit);
    if (cues.empty()) return fail(std::string(OPENAI_NO_TEXT_MESSAGE));
    return cues;
  }
  const Json* text = json_member(reply, "text");
  std::string trimmed = text != nullptr && text->is_string() ? trim(text->get<std::string>()) : "";
  if (trimmed.empty()) return fail(std::string(OPENAI_NO_TEXT_MESSAGE));
  const double end = limit < kLongestTextCue ? limit : kShortTextCue;
  return std::vector<bilibili::Cue>{{0, end, std::move(trimmed)}};
}

std::string reply_language(const Json& reply) {
  const Json* language = json_member(reply, "language");
  if (language != nullptr && language->is_string() &&
      !trim(language->get_ref<const std::string&>()).empty()) {
    return language->get<std::string>();
  }
  return std::string(kDefaultLanguage);
}

}  // namespace

std::string openai_base(const std::optional<std::string>& api_base) {
  const std::optional<std::string> variable = first_env(ASR_BASE_VARIABLES);
  std::string base = api_base ? trim(*api_base) : std::string();
  if (base.empty()) base = variable.value_or(current_endpoints().openai_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::optional<std::string> api_error_message(const Json& reply) {
  const Json* message = json_member(json_member(reply, "error"), "message");
  if (message == nullptr || !message->is_string()) return std::nullopt;
  return message->get<std::string>();
}

namespace {

Result<Transcript> transcribe(const std::filesystem::path& audio_path, double duration,
                              const std::string& api_key,
                              const std::optional<std::string>& api_base, const std::string& model,
                              const PhaseCallback& on_phase, const ProgressCallback& on_progress) {
  const std::string base = openai_base(api_base);
  if (on_phase) on_phase(std::string(OPENAI_PHASE));
  if (auto checked = check_audio_file(audio_path); !checked) return fail(checked.error());

  http::Request request;
  request.method = "POST";
  request.url = base + "/audio/transcriptions";
  request.headers = {{"Authorization", "Bearer " + api_key}};
  request.form = {
      {"file", "", audio_path, upload_file_name(audio_path), std::string(kAudioContentType)},
      {"model", model, std::nullopt, "", ""},
      {"response_format", std::string(kResponseFormat), std::nullopt, "", ""}};
  request.max_body_bytes = kMaxTranscriptionReplyBytes;
  auto reply = upload(request);
  if (!reply) return fail(reply.error());
  const auto& [status, body] = *reply;
  if (status >= 400) return fail(status_message(status, body, api_key));

  auto document = parse_json(body);
  if (!document) return fail(std::string(OPENAI_UNPARSABLE_MESSAGE));
  if (!document->is_object()) return fail(std::string(OPENAI_NOT_OBJECT_MESSAGE));
  auto cues = reply_cues(*document, duration);
  if (!cues) return fail(cues.error());
  if (duration > 0 && on_progress) on_progress(duration, duration);
  return Transcript{reply_language(*document), std::move(*cues)};
}

}  // namespace

Result<Transcript> transcribe_with_openai(const std::filesystem::path& audio_path, double duration,
                                          const std::string& api_key,
                                          const std::optional<std::string>& api_base,
                                          const std::string& model, const PhaseCallback& on_phase,
                                          const ProgressCallback& on_progress) {
  return transcribe(audio_path, duration, api_key, api_base, model, on_phase, on_progress);
}

}  // namespace lorvane::cloud_asr
