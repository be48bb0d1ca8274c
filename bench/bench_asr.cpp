// Speech-recognition transfers against the HTTP layer's plain in-memory
// forms, each pair measured back to back in the same rounds against one
// loopback fake:
//   - the audio download (64 MiB, streamed to disk) / the same work done
//     bare: a GET of the same bytes into memory and one plain write of them
//     to a new file in the same folder, so the disk's own cost weighs on both
//     sides alike: at most 1.3, with the bench thread's heap growing by at
//     most 1 MiB during the download (the body is never held whole);
//   - the OpenAI-compatible upload of a 64 MiB file (streamed from disk) / a
//     POST of the same bytes from memory: at most 1.3, heap growth at most
//     1 MiB;
//   - the Gemini request body of 32 MiB of audio (file read, Base64, JSON) /
//     bare Base64 of the bytes in memory: at most 2.0.
// Heap growth is counted by operator new on the bench thread only, so the
// fake's own copies (it runs on other threads) do not count. The program
// prints the median of the per-round ratios and fails when a target is missed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cloud_asr/audio_stream.hpp"
#include "cloud_asr/gemini.hpp"
#include "cloud_asr/openai.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/http.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

// --- Heap accounting of the calling thread ------------------------------------

namespace {
thread_local long long t_live_bytes = 0;
thread_local long long t_peak_bytes = 0;
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  t_live_bytes += static_cast<long long>(malloc_usable_size(block));
  t_peak_bytes = std::max(t_peak_bytes, t_live_bytes);
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  t_live_bytes -= static_cast<long long>(malloc_usable_size(block));
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

namespace asr = lorvane::cloud_asr;
namespace http = lorvane::http;
namespace fakes = lorvane::fakes;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kRounds = 15;
constexpr double kTransferTarget = 1.3;
constexpr double kBodyTarget = 2.0;
constexpr long long kHeapTarget = 1 << 20;

struct Measure {
  double ms = 0;
  long long heap_growth = 0;  // peak bytes above the start, bench thread
};

template <class F>
Measure measure(F&& work) {
  const long long start = t_live_bytes;
  t_peak_bytes = t_live_bytes;
  const auto begin = Clock::now();
  work();
  Measure m;
  m.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  m.heap_growth = t_peak_bytes - start;
  return m;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(2);
}

// The bytes written to a new file in one plain write loop, as bare as a
// write to disk gets.
void plain_write(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("cannot create " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) die("cannot write " + path.string());
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) die("cannot close " + path.string());
}

// A free loopback port (bound once and released; nginx takes it next).
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    die("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// nginx on loopback as the far end of the transfers, so that the client's
// own costs decide the ratios rather than the test fake's (which copies and
// records every byte). Serves dir/www/m and swallows uploads. Stopped by
// the destructor (the process it started, by its id).
class Nginx {
 public:
  explicit Nginx(const std::filesystem::path& dir) : dir_(dir) {
    port_ = free_port();
    std::filesystem::create_directories(dir_ / "www");
    std::ofstream(dir_ / "nginx.conf") << fmt_config();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(kNginx, kNginx, "-p", dir_.c_str(), "-c", (dir_ / "nginx.conf").c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !ready(); ++i) ::usleep(10000);
    if (!ready()) die("nginx did not start");
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::filesystem::path www() const { return dir_ / "www"; }
  static bool available() { return ::access(kNginx, X_OK) == 0; }

 private:
  static constexpr const char* kNginx = "/usr/sbin/nginx";
  std::string fmt_config() const {
    const std::string d = dir_.string();
    return "daemon off; master_process off; worker_processes 1; pid " + d +
           "/nginx.pid; error_log " + d +
           "/error.log crit;\n"
           "events { worker_connections 64; }\n"
           "http { access_log off; sendfile on; client_body_temp_path " +
           d +
           "/body;\n"
           "  server { listen 127.0.0.1:" +
           std::to_string(port_) + "; root " + d +
           "/www;\n"
           "    location /v1/audio/transcriptions { client_max_body_size 0;\n"
           "      default_type application/json; return 200 '{\"text\":\"ok\"}'; } } }\n";
  }
  bool ready() const {
    auto client = http::Client::create({});
    return client && client->get(url("/ready")).has_value();
  }

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

struct Pair {
  std::vector<double> ours, baseline, ratios;
  long long worst_heap = 0;
  void add(const Measure& mine, const Measure& base) {
    ours.push_back(mine.ms);
    baseline.push_back(base.ms);
    ratios.push_back(mine.ms / base.ms);
    worst_heap = std::max(worst_heap, mine.heap_growth);
  }
  bool report(const char* name, const char* base_name, const char* ratio_name, double target,
              bool heap) const {
    const double ratio = median(ratios);
    const bool ok = ratio <= target && (!heap || worst_heap <= kHeapTarget);
    std::printf("%-34s %9.2f ms (median of %zu)\n", name, median(ours), ours.size());
    std::printf("%-34s %9.2f ms\n", base_name, median(baseline));
    std::printf("  ratio %s: %.3f (target <= %.1f)", ratio_name, ratio, target);
    if (heap) std::printf(", heap growth %.3f MiB (target <= 1)", double(worst_heap) / kMiB);
    std::printf(": %s\n", ok ? "met" : "MISSED");
    return ok;
  }
};

// Where the media and the uploads go: nginx when installed, else the fake.
struct FarEnd {
  std::string media_url;
  std::string upload_base;
};

Pair bench_download(fakes::FakeServer& server, const FarEnd& far,
                    const std::filesystem::path& dir) {
  const std::string audio = pattern_bytes(64 * kMiB);
  server.on("/x/player/playurl", fakes::json_reply(R"({"code":0,"data":{"durl":[{"url":")" +
                                                   far.media_url + R"("}]}})"));
  fakes::CannedReply media = fakes::json_reply(audio);
  media.content_type = "audio/mp4";
  server.on("/m", media);
  auto client = http::Client::create({});
  if (!client) die(client.error());
  const std::filesystem::path bare_file = dir / "bare.m4a";
  Pair pair;
  for (int round = 0; round < kRounds; ++round) {
    // Each transcription downloads into a fresh folder: no old file to
    // replace, on either side.
    std::filesystem::remove(dir / asr::AUDIO_FILE_NAME);
    std::filesystem::remove(bare_file);
    const Measure mine = measure([&] {
      auto path = asr::fetch_audio_stream("BV1", 1, std::nullopt, dir, {}, {});
      if (!path) die(path.error());
    });
    const Measure base = measure([&] {
      auto response = client->get(far.media_url);
      if (!response || response->body.size() != audio.size()) die("baseline download failed");
      plain_write(bare_file, response->body);
    });
    pair.add(mine, base);
    server.clear_requests();
  }
  return pair;
}

Pair bench_upload(fakes::FakeServer& server, const FarEnd& far, const std::filesystem::path& dir) {
  const std::string audio = pattern_bytes(64 * kMiB);
  const std::filesystem::path file = dir / "upload.m4a";
  if (auto written = lorvane::write_file_bytes(file, audio); !written) die(written.error());
  server.on("/v1/audio/transcriptions", fakes::json_reply(R"({"text":"好"})"), {}, "POST");
  auto client = http::Client::create({});
  if (!client) die(client.error());
  http::Request post;
  post.method = "POST";
  post.url = far.upload_base + "/audio/transcriptions";
  post.body = audio;
  post.headers = {{"Content-Type", "audio/mp4"}, {"Authorization", "Bearer sk-bench"}};
  Pair pair;
  for (int round = 0; round < kRounds; ++round) {
    const Measure mine = measure([&] {
      auto result =
          asr::transcribe_with_openai(file, 10, "sk-bench", far.upload_base, "whisper-1", {}, {});
      if (!result) die(result.error());
    });
    const Measure base = measure([&] {
      auto response = client->send(post);
      if (!response || response->status != 200) die("baseline upload failed");
    });
    pair.add(mine, base);
    server.clear_requests();
  }
  return pair;
}

Pair bench_gemini_body(const std::filesystem::path& dir) {
  const std::string audio = pattern_bytes(32 * kMiB);
  const std::filesystem::path file = dir / "gemini.m4a";
  if (auto written = lorvane::write_file_bytes(file, audio); !written) die(written.error());
  Pair pair;
  std::size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Measure mine = measure([&] {
      auto bytes = lorvane::read_file_bytes(file, asr::kMaxAudioBytes);
      if (!bytes) die(bytes.error());
      sink += asr::gemini_request_body(*bytes).size();
    });
    const Measure base = measure([&] { sink += lorvane::base64_encode(audio).size(); });
    pair.add(mine, base);
  }
  if (sink == 0) die("nothing encoded");
  return pair;
}

}  // namespace

int main() {
  // Keep large freed blocks in the heap, so that neither side of a pair pays
  // for fresh pages from the system in one round and not in the next.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1024 << 20);
  auto server = fakes::FakeServer::start();
  if (!server) die(server.error());
  fakes::ScopedEndpoints endpoints(fakes::endpoints_for(**server));
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-asr-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
  const std::filesystem::path dir(pattern);

  FarEnd far{(*server)->url("/m"), (*server)->url("/v1")};
  std::unique_ptr<Nginx> nginx;
  if (Nginx::available()) {
    nginx = std::make_unique<Nginx>(dir / "nginx");
    if (auto written = lorvane::write_file_bytes(nginx->www() / "m", pattern_bytes(64 * kMiB));
        !written) {
      die(written.error());
    }
    far = {nginx->url("/m"), nginx->url("/v1")};
  }
  std::printf("far end of the transfers: %s\n", nginx ? "nginx on loopback" : "the test fake");

  bool ok = true;
  ok &= bench_download(**server, far, dir)
            .report("audio download to disk (64 MiB)", "GET into memory + plain write",
                    "download / (bare GET + plain write)", kTransferTarget, true);
  ok &= bench_upload(**server, far, dir)
            .report("OpenAI upload from disk (64 MiB)", "POST from memory", "upload / bare POST",
                    kTransferTarget, true);
  ok &= bench_gemini_body(dir).report("Gemini body: read+Base64+JSON (32 MiB)",
                                      "bare Base64 in memory", "body / bare Base64", kBodyTarget,
                                      false);
  nginx.reset();
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
