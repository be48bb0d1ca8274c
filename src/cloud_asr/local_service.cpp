#include "cloud_asr/local_service.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <utility>

#include "cloud_asr/cue_makers.hpp"
#include "cloud_asr/provider.hpp"
#include "cloud_asr/redact.hpp"
#include "common/env.hpp"
#include "common/files.hpp"
#include "common/http.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

constexpr std::string_view kLanguage = "zh";
constexpr std::string_view kTokenHeader = "x-sundaro-token";
constexpr std::string_view kAudioContentType = "application/octet-stream";
// Characters of an error page quoted in the status message.
constexpr std::size_t kDetailScalars = 200;

// The service answers with one short JSON object; more than this is not read.
constexpr std::uint64_t kMaxLocalReplyBytes = std::uint64_t{16} << 20;

constexpr auto kTotalTimeout = std::chrono::seconds(1800);
constexpr auto kConnectTimeout = std::chrono::seconds(10);

std::string with_cause(std::string_view message, std::string_view cause) {
  return fmt::format(fmt::runtime(message), cause);
}

Result<http::Client> build_client() {
  http::ClientOptions options;
  options.total_timeout = kTotalTimeout;
  options.connect_timeout = kConnectTimeout;
  options.no_proxy = true;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(with_cause(LOCAL_CLIENT_MESSAGE, client.error()));
  return client;
}

// The reply of an error status: the service's `error` text when it sends a
// JSON object with one, else the start of the body; the token removed
// wherever the service echoed it (before the cut, so no part of it is left
// at the end).
std::string status_message(long status, const std::string& body, std::string_view token) {
  std::string detail;
  const auto document = parse_json(body);
  const Json* error = document ? json_member(*document, "error") : nullptr;
  if (error != nullptr && error->is_string()) {
    detail = without_secret(error->get<std::string>(), token);
  } else {
    detail = take_scalars(without_secret(body, token), kDetailScalars);
  }
  return fmt::format(fmt::runtime(LOCAL_STATUS_MESSAGE), status, detail);
}

// The trimmed `text` of a success reply, or the message why there is none.
Result<std::string> reply_text(const std::string& body) {
  const auto document = parse_json(body);
  if (!document) return fail(std::string(LOCAL_UNPARSABLE_MESSAGE));
  const Json* text = json_member(*document, "text");
  if (text == nullptr || !text->is_string()) return fail(std::string(LOCAL_NO_TEXT_MESSAGE));
  std::string trimmed = trim(text->get_ref<const std::string&>());
  if (trimmed.empty()) return fail(std::string(LOCAL_NO_TEXT_MESSAGE));
  return trimmed;
}

// Posts the audio and returns the reply's status and body (as valid UTF-8).
Result<std::pair<long, std::string>> post_audio(const std::string& url, const std::string& token,
                                                std::string audio) {
  auto client = build_client();
  if (!client) return fail(client.error());
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", std::string(kAudioContentType)},
                     {std::string(kTokenHeader), token}};
  request.body = std::move(audio);
  request.max_body_bytes = kMaxLocalReplyBytes;
  auto response = client->send(request);
  if (!response) {
    return fail(with_cause(LOCAL_CONNECT_MESSAGE, without_secret(response.error(), token)));
  }
  auto body = response->text();
  if (!body) return fail(with_cause(LOCAL_REPLY_READ_MESSAGE, without_secret(body.error(), token)));
  return std::pair<long, std::string>(response->status, sanitize_utf8(*body));
}

}  // namespace

Result<Transcript> transcribe_with_local_service(const std::filesystem::path& audio_path,
                                                 double duration, const PhaseCallback& on_phase,
                                                 const ProgressCallback& on_progress) {
  const auto url = first_env(STT_URL_VARIABLES);
  if (!url) return fail(std::string(NO_LOCAL_ENDPOINT_MESSAGE));
  const std::string token = first_env(STT_TOKEN_VARIABLES).value_or("");
  if (on_phase) on_phase(std::string(LOCAL_SERVICE_PHASE));

  auto audio = read_file_bytes(audio_path);
  if (!audio) return fail(with_cause(LOCAL_AUDIO_READ_MESSAGE, audio.error()));
  auto reply = post_audio(*url, token, std::move(*audio));
  if (!reply) return fail(reply.error());
  const auto& [status, body] = *reply;
  if (status >= 400) return fail(status_message(status, body, token));
  auto text = reply_text(body);
  if (!text) return fail(text.error());

  const bool known = duration > 0;
  Transcript transcript{
      std::string(kLanguage),
      split_text_into_cues(*text, 0, known ? duration : kLocalServiceDefaultSeconds)};
  if (known && on_progress) on_progress(duration, duration);
  return transcript;
}

}  // namespace lorvane::cloud_asr
