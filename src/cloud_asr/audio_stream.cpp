// The play-address lookup reads a bounded reply and picks the stream; the
// download streams the body through a small writer that owns the file, so the
// audio is never held whole, every failure keeps its own cause (the cap, the
// file, the status) instead of the HTTP layer's "transfer stopped", and the
// file is closed on every way out.
#include "cloud_asr/audio_stream.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

#include "bilibili/platform.hpp"
#include "cloud_asr/client_support.hpp"
#include "cloud_asr/redact.hpp"
#include "common/http.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

constexpr std::string_view kPlayUrlPath = "/x/player/playurl";
constexpr std::uint64_t kNoBandwidthScore = std::numeric_limits<std::uint64_t>::max() - 1;
constexpr std::int64_t kMissingCode = -1;
constexpr std::uint64_t kPreferredAudioId = 30216;
// Bytes gathered before each write to the file.
constexpr std::size_t kWriteBufferBytes = 256 * 1024;

constexpr auto kConnectTimeout = std::chrono::seconds(20);

// "404 Not Found": the status with its reason phrase (the remote's words, so
// an echo of the cookie in it is removed).
std::string status_text(const http::Response& response, std::string_view secret) {
  if (response.reason.empty()) return std::to_string(response.status);
  return fmt::format("{} {}", response.status, without_secret(response.reason, secret));
}

// User-Agent, Referer and, when the trimmed cookie is not blank, Cookie.
http::Headers platform_headers(const std::optional<std::string>& cookie) {
  http::Headers headers = {{"User-Agent", std::string(bilibili::BROWSER_USER_AGENT)},
                           {"Referer", bilibili::platform_referer()}};
  if (cookie) {
    std::string trimmed = trim(*cookie);
    if (!trimmed.empty()) headers.push_back({"Cookie", std::move(trimmed)});
  }
  return headers;
}

// --- Play-address lookup ------------------------------------------------------

// The reply's `code` when it is an integer in the signed 64-bit range, else -1.
std::int64_t reply_code(const Json& reply) {
  const Json* code = json_member(reply, "code");
  if (code == nullptr || !code->is_number_integer()) return kMissingCode;
  if (code->is_number_unsigned()) {
    const auto value = code->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return kMissingCode;
    }
    return static_cast<std::int64_t>(value);
  }
  return code->get<std::int64_t>();
}

// The reply's `data`, or the message why there is none (the reply's own
// message without any echo of the cookie).
Result<Json> playurl_data(const Json& reply, std::string_view secret) {
  if (const std::int64_t code = reply_code(reply); code != 0) {
    const Json* message = json_member(reply, "message");
    const std::string text = message != nullptr && message->is_string()
                                 ? message->get<std::string>()
                                 : std::string(AUDIO_UNKNOWN_ERROR);
    return fail(
        fmt::format(fmt::runtime(AUDIO_PLAYURL_CODE_MESSAGE), code, without_secret(text, secret)));
  }
  const Json* data = json_member(reply, "data");
  if (data == nullptr) return fail(std::string(AUDIO_NO_DATA_MESSAGE));
  return *data;
}

Result<std::string> lookup_stream(http::Client& client, std::string_view bvid, std::uint64_t cid,
                                  const http::Headers& headers, std::string_view secret) {
  http::Request request;
  request.url = bilibili::platform_api_base() + std::string(kPlayUrlPath);
  request.query = {
      {"bvid", std::string(bvid)}, {"cid", std::to_string(cid)}, {"fnval", "16"}, {"fourk", "1"}};
  request.headers = headers;
  request.max_body_bytes = kMaxPlayUrlReplyBytes;
  auto response = client.send(request);
  if (!response) return fail(with_cause(AUDIO_PLAYURL_SEND_MESSAGE, response.error()));
  if (!response->ok()) {
    return fail(with_cause(AUDIO_PLAYURL_STATUS_MESSAGE, status_text(*response, secret)));
  }
  auto body = response->text();
  if (!body) return fail(with_cause(AUDIO_PLAYURL_PARSE_MESSAGE, body.error()));
  auto reply = parse_json(*body);
  if (!reply) {  // the parser quotes what it last read
    return fail(with_cause(AUDIO_PLAYURL_PARSE_MESSAGE, without_secret(reply.error(), secret)));
  }
  auto data = playurl_data(*reply, secret);
  if (!data) return fail(data.error());
  auto url = pick_audio_url(*data);
  if (!url) return fail(std::string(AUDIO_NO_STREAM_MESSAGE));
  return std::move(*url);
}

// The trimmed text of an address member when it is a non-blank string.
std::optional<std::string> address_text(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string trimmed = trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The bandwidth score of a dash audio element: lower wins.
std::uint64_t audio_score(const Json& element) {
  const Json* bandwidth = json_member(element, "bandwidth");
  std::uint64_t score = kNoBandwidthScore;
  if (bandwidth != nullptr && bandwidth->is_number_unsigned()) {
    score = bandwidth->get<std::uint64_t>();
  }
  const Json* id = json_member(element, "id");
  if (id != nullptr && id->is_number_unsigned() && id->get<std::uint64_t>() == kPreferredAudioId &&
      score != 0) {
    --score;
  }
  return score;
}

// --- Download ---------------------------------------------------------------

// Owns the open audio file and counts what went into it. Chunks are gathered
// in one bounded buffer and written in large pieces (a write call per small
// chunk costs more than the transfer itself). The first failure is kept with
// its own message; the handlers then stop the transfer.
class AudioWriter {
 public:
  AudioWriter(std::filesystem::path path, std::uint64_t max_bytes,
              const ProgressCallback& on_progress, std::string_view secret)
      : path_(std::move(path)), max_bytes_(max_bytes), on_progress_(on_progress), secret_(secret) {}
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  ~AudioWriter() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool on_head(const http::Response& head);
  bool on_chunk(std::string_view chunk);
  // Closes the file; a late write error becomes the failure.
  void finish();

  const std::optional<std::string>& failure() const { return failure_; }
  std::uint64_t written() const { return written_; }
  double total() const { return total_; }

 private:
  bool stop(std::string message) {
    failure_ = std::move(message);
    return false;
  }
  bool write_all(std::string_view bytes);
  bool flush();

  std::filesystem::path path_;
  std::string buffer_;
  std::uint64_t max_bytes_;
  const ProgressCallback& on_progress_;
  std::string_view secret_;  // kept out of the remote's words in messages
  int fd_ = -1;
  double total_ = 0;
  std::uint64_t written_ = 0;
  std::optional<std::string> failure_;
};

bool AudioWriter::on_head(const http::Response& head) {
  if (!head.ok()) {
    return stop(with_cause(AUDIO_DOWNLOAD_STATUS_MESSAGE, status_text(head, secret_)));
  }
  if (head.content_length) {
    if (*head.content_length > max_bytes_) return stop(audio_too_large_message(max_bytes_));
    total_ = static_cast<double>(*head.content_length);
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return stop(with_cause(AUDIO_FILE_CREATE_MESSAGE, errno_text(errno)));
  buffer_.reserve(kWriteBufferBytes);
  return true;
}

bool AudioWriter::on_chunk(std::string_view chunk) {
  if (chunk.size() > max_bytes_ - written_) return stop(audio_too_large_message(max_bytes_));
  if (buffer_.size() + chunk.size() > kWriteBufferBytes && !flush()) return false;
  if (chunk.size() >= kWriteBufferBytes) {
    if (!write_all(chunk)) return false;
  } else {
    buffer_.append(chunk);
  }
  written_ += chunk.size();
  if (total_ > 0 && on_progress_) on_progress_(static_cast<double>(written_), total_);
  return true;
}

bool AudioWriter::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      return stop(with_cause(AUDIO_WRITE_MESSAGE, errno_text(put < 0 ? errno : EIO)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool AudioWriter::flush() {
  const bool ok = write_all(buffer_);
  buffer_.clear();
  return ok;
}

void AudioWriter::finish() {
  if (fd_ < 0) return;
  if (!failure_) flush();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && !failure_) failure_ = with_cause(AUDIO_WRITE_MESSAGE, errno_text(errno));
}

Result<std::filesystem::path> download(http::Client& client, const std::string& url,
                                       const http::Headers& headers,
                                       const std::filesystem::path& path, std::uint64_t max_bytes,
                                       const ProgressCallback& on_progress,
                                       std::string_view secret) {
  http::Request request;
  request.url = url;
  request.headers = headers;
  AudioWriter writer(path, max_bytes, on_progress, secret);
  auto response = client.send_streamed(
      request, [&](const http::Response& head) { return writer.on_head(head); },
      [&](std::string_view chunk) { return writer.on_chunk(chunk); });
  writer.finish();
  if (writer.failure()) return fail(*writer.failure());
  if (!response) return fail(with_cause(AUDIO_DOWNLOAD_SEND_MESSAGE, response.error()));
  if (response->body_error) return fail(with_cause(AUDIO_READ_MESSAGE, *response->body_error));
  if (writer.written() == 0) return fail(std::string(AUDIO_EMPTY_MESSAGE));
  if (writer.total() > 0 && on_progress) on_progress(writer.total(), writer.total());
  return path;
}

}  // namespace

std::optional<std::string> pick_audio_url(const Json& data) {
  std::optional<std::string> chosen;
  std::uint64_t chosen_score = 0;
  const Json* dash = json_member(data, "dash");
  const Json* audio = dash != nullptr ? json_member(*dash, "audio") : nullptr;
  if (audio != nullptr && audio->is_array()) {
    for (const Json& element : *audio) {
      auto address = address_text(json_first_member(element, {"baseUrl", "base_url"}));
      if (!address) continue;
      const std::uint64_t score = audio_score(element);
      if (!chosen || score < chosen_score) {
        chosen = std::move(address);
        chosen_score = score;
      }
    }
  }
  if (chosen) return chosen;
  const Json* durl = json_member(data, "durl");
  if (durl == nullptr || !durl->is_array() || durl->empty()) return std::nullopt;
  return address_text(json_member(durl->front(), "url"));
}

Result<std::filesystem::path> fetch_audio_stream(std::string_view bvid, std::uint64_t cid,
                                                 const std::optional<std::string>& cookie,
                                                 const std::filesystem::path& dir,
                                                 const PhaseCallback& on_phase,
                                                 const ProgressCallback& on_progress,
                                                 const AudioFetchOptions& options) {
  if (on_phase) on_phase(std::string(AUDIO_LOOKUP_PHASE));
  auto client = build_speech_client(options.total_timeout, kConnectTimeout, AUDIO_CLIENT_MESSAGE);
  if (!client) return fail(client.error());
  const http::Headers headers = platform_headers(cookie);
  const std::string secret = cookie ? trim(*cookie) : std::string();
  auto url = lookup_stream(*client, bvid, cid, headers, secret);
  if (!url) return fail(url.error());
  if (on_phase) on_phase(std::string(AUDIO_DOWNLOAD_PHASE));
  return download(*client, *url, headers, dir / AUDIO_FILE_NAME, options.max_bytes, on_progress,
                  secret);
}

}  // namespace lorvane::cloud_asr
