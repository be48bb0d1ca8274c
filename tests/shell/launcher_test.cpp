// Opening URIs with their default handlers through GIO, without a display:
// a recorder made the default handler of web links, note files and folders
// (a desktop entry under a private XDG_DATA_HOME, chosen in a private
// mimeapps.list) writes each target it is given with its soft limit of open
// descriptors, which must be the process's limit of before the raise.
#include "shell/platform/launcher.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/open_files_limit.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::shell::platform {
namespace {

using namespace std::chrono_literals;

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// GLib reads the XDG folders once per process, so the handler and the
// environment are set up once, before the first GIO call.
class Launcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fakes::TempDir;
    const auto& root = root_->path();
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "config");
    log_ = new std::filesystem::path(root / "recorder.log");
    const auto recorder = root / "recorder.sh";
    fakes::write_file(recorder,
                      "#!/bin/sh\nlimit=$(ulimit -Sn)\nfor a in \"$@\"; do printf "
                      "'%s\\t%s\\n' \"$limit\" \"$a\" >> '" +
                          log_->string() + "'; done\n");
    ::chmod(recorder.c_str(), 0755);
    fakes::write_file(
        root / "data/applications/lorvane-recorder.desktop",
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
            " %U\nMimeType=x-scheme-handler/https;inode/directory;text/markdown;\n"
            "NoDisplay=true\n");
    fakes::write_file(root / "config/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/https=lorvane-recorder.desktop\n"
                      "inode/directory=lorvane-recorder.desktop\n"
                      "text/markdown=lorvane-recorder.desktop\n");
    env_ = new fakes::ScopedEnv;
    env_->set("XDG_DATA_HOME", (root / "data").string())
        .set("XDG_CONFIG_HOME", (root / "config").string())
        .set("GIO_USE_VFS", "local")
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string());
  }
  static void TearDownTestSuite() {
    delete env_;
    delete log_;
    delete root_;
  }

  // What launch_uri reported, iterating the main context until it does.
  static std::optional<Result<void>> launch(const std::string& uri) {
    std::optional<Result<void>> outcome;
    launch_uri(uri, [&](Result<void> done) { outcome = std::move(done); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!outcome && std::chrono::steady_clock::now() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return outcome;
  }

  // The recorder's line for `target` ("<soft limit>\t<target>"), once it is written.
  static std::string recorded(const std::string& target) {
    const std::string tail = "\t" + target + "\n";
    std::string found = "<nothing for " + target + ">";
    fakes::wait_until(
        [&] {
          const std::string all =
              std::filesystem::exists(*log_) ? fakes::read_file(*log_) : std::string();
          for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos;
               start = end + 1) {
            const std::string line = all.substr(start, end - start + 1);
            if (line.ends_with(tail)) {
              found = line.substr(0, line.size() - 1);
              return true;
            }
          }
          return false;
        },
        10s);
    return found;
  }

  static inline fakes::TempDir* root_ = nullptr;
  static inline std::filesystem::path* log_ = nullptr;
  static inline fakes::ScopedEnv* env_ = nullptr;
};

TEST_F(Launcher, HandlersStartWithTheSoftLimitOfBeforeTheRaise) {
  const fakes::ScopedOpenFilesLimit limit(512);
  if (!limit.lowered()) GTEST_SKIP() << "hard limit of open files too low";
  raise_open_files_limit();
  ASSERT_GT(fakes::open_files_soft_limit(), 512u);
  const auto folder = root_->path() / "notes";
  std::filesystem::create_directories(folder);
  const auto note = folder / "2026-01-01 标题 BV1xx.md";
  fakes::write_file(note, "# note\n");
  const struct {
    const char* name;
    std::string uri;
    std::string target;  // as the handler is given it
  } cases[] = {
      {"web link", "https://example.test/video?p=1", "https://example.test/video?p=1"},
      {"note file", file_uri(note), note.string()},
      {"folder", file_uri(folder), folder.string()},
  };
  for (const auto& c : cases) {
    const auto outcome = launch(c.uri);
    ASSERT_TRUE(outcome.has_value()) << c.name << ": no outcome";
    EXPECT_TRUE(*outcome) << c.name << ": " << outcome->error();
    EXPECT_EQ(recorded(c.target), "512\t" + c.target) << c.name;
  }
}

TEST_F(Launcher, AUriWithoutAHandlerIsReported) {
  const auto outcome = launch("lorvane-nothing-opens:this");
  ASSERT_TRUE(outcome.has_value()) << "no outcome";
  ASSERT_FALSE(*outcome);
  EXPECT_FALSE(outcome->error().empty());
}

}  // namespace
}  // namespace lorvane::shell::platform
