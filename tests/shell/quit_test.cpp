// Quitting in the middle of a transcription: a child program (quit_child.cpp)
// downloads a part's audio from the platform fake and waits on a speech
// service that never answers, then is ended. The quit entry and the session's
// signals remove its audio folder and end it with status 0; a killed child
// leaves its folder, which the next start removes, while the folders of
// running children stay. A terminal's signal that the child's starter set to
// be ignored (nohup, a background job) leaves it running.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_asr/temp_folder.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fake_video.hpp"
#include "fakes/test_support.hpp"
#include "held_service.hpp"
#include "process.hpp"

namespace lorvane::gui_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QuitDuringTranscription : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fakes::FakeServer::start();
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);
    video_.track = false;
    video_.audio = std::string("ftyp\0 audio bytes", 17);
    video_.serve(*platform_);
    fs::create_directories(tmp());
  }

  fs::path tmp() const { return temp_.path() / "tmp"; }

  // A child in the middle of its transcription: its audio is downloaded and
  // its request waits on the speech service.
  std::unique_ptr<Process> start_child(HeldService& speech) {
    const std::string base = platform_->base_url("localhost");
    std::map<std::string, std::optional<std::string>> env = {
        {"TMPDIR", tmp().string()},
        {"LORVANE_API_BASE", base},
        {"LORVANE_WEB_BASE", base},
        {"LORVANE_OWN_DOMAINS", "localhost"},
        {"LORVANE_STT_URL", speech.url("/stt")},
        {"LORVANE_CACHE", (temp_.path() / "cache").string()}};
    for (const char* name : {"PELTHORN_STT_URL", "LORVANE_ASR_MODEL", "PELTHORN_ASR_MODEL",
                             "PELTHORN_CACHE", "SUNDARO_CACHE", "LORVANE_COOKIE"}) {
      env[name] = std::nullopt;
    }
    const fs::path log = temp_.path() / ("child-" + std::to_string(++children_) + ".log");
    // Started with every signal at its default, however the test was started.
    auto child = std::make_unique<Process>(ProcessOptions{
        {"env", "--default-signal=SIGHUP,SIGINT,SIGTERM", LORVANE_QUIT_CHILD, video_.bvid, "1001"},
        std::move(env),
        log});
    EXPECT_TRUE(speech.wait_for_request(20s)) << "the child never reached the speech service\n"
                                              << fakes::read_file(log);
    return child;
  }

  // The names in the temporary folder.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The audio folders of the process `pid`.
  std::vector<std::string> folders_of(pid_t pid) const {
    std::vector<std::string> names;
    const std::string prefix = "lorvane-asr-" + std::to_string(pid) + "-";
    for (const std::string& name : listed()) {
      if (name.starts_with(prefix)) names.push_back(name);
    }
    return names;
  }

  fakes::TempDir temp_;
  std::unique_ptr<fakes::FakeServer> platform_;
  fakes::FakeVideo video_;
  int children_ = 0;
};

TEST_F(QuitDuringTranscription, EveryWayOfQuittingRemovesTheAudioAndEndsWithStatusZero) {
  const struct {
    const char* name;
    int signal;
  } cases[] = {
      {"the quit entry", SIGUSR1}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldService speech;
    auto child = start_child(speech);
    const std::vector<std::string> folders = folders_of(child->pid());
    ASSERT_EQ(folders.size(), 1u) << "the audio folder is there while the service is waited on";
    EXPECT_TRUE(fs::exists(tmp() / folders[0] / "audio.m4a"));
    ASSERT_EQ(::kill(child->pid(), c.signal), 0);
    const auto status = child->wait_exit(10s);
    ASSERT_TRUE(status) << "the child did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(listed(), std::vector<std::string>{}) << "nothing of the run is left";
  }
}

TEST_F(QuitDuringTranscription, AStartRemovesWhatEndedRunsLeftAndKeepsWhatRunningOnesUse) {
  HeldService speech;
  auto killed = start_child(speech);
  ASSERT_EQ(folders_of(killed->pid()).size(), 1u);
  const pid_t dead = killed->pid();
  killed->kill_now();
  ASSERT_EQ(killed->wait_exit(5s), 128 + SIGKILL);
  const std::string left = folders_of(dead).at(0);
  EXPECT_TRUE(fs::exists(tmp() / left / "owner.lock")) << "a killed run leaves its folder";
  // One that ended between making its folder and locking it, and names that
  // are not audio folders of a run.
  fs::create_directories(tmp() / ("lorvane-asr-" + std::to_string(dead) + "-Zz09aB"));
  const std::vector<std::string> others = {"lorvane-asr-cache", "lorvane-asr-12x-abcdef",
                                           "lorvane-asr-1-abcdefg", "notes"};
  for (const std::string& name : others) fs::create_directories(tmp() / name);
  fakes::write_file(tmp() / ("lorvane-asr-" + std::to_string(dead) + "-abcdef"), "a file");

  // The next start removes the dead run's folders before it makes its own.
  auto running = start_child(speech);
  EXPECT_EQ(folders_of(dead),
            std::vector<std::string>{"lorvane-asr-" + std::to_string(dead) + "-abcdef"})
      << "only the dead run's folders go";
  const std::vector<std::string> own = folders_of(running->pid());
  ASSERT_EQ(own.size(), 1u);

  // A running one's folders stay: its locked one, and one it is making (not
  // yet locked) while its process runs.
  const std::string making = "lorvane-asr-" + std::to_string(running->pid()) + "-Mk0000";
  fs::create_directories(tmp() / making);
  {
    fakes::ScopedEnv in_tmp("TMPDIR", tmp().string());
    EXPECT_EQ(cloud_asr::remove_orphaned_temp_folders(), 0u);
  }
  EXPECT_TRUE(fs::exists(tmp() / own[0] / "audio.m4a"));
  EXPECT_TRUE(fs::exists(tmp() / making));
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(tmp() / name)) << name;

  fs::remove(tmp() / making);
  ASSERT_EQ(::kill(running->pid(), SIGTERM), 0);
  EXPECT_EQ(running->wait_exit(10s), 0);
  EXPECT_EQ(folders_of(running->pid()), std::vector<std::string>{});
}

// How often the idle child has said `word`.
std::size_t said(const fs::path& log, std::string_view word) {
  const std::string text = fakes::read_file(log);
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

TEST(QuitSignals, ASignalIgnoredAtStartStaysIgnoredAndTheOthersStillQuit) {
  const struct {
    const char* name;
    const char* ignored;  // by the starter, for env --ignore-signal
    int signal;
    bool lives_on;
  } cases[] = {
      {"nohup: SIGHUP", "SIGHUP", SIGHUP, true},
      {"a background job: SIGINT", "SIGINT", SIGINT, true},
      {"nohup in the background: SIGHUP", "SIGHUP,SIGINT", SIGHUP, true},
      {"nohup in the background: SIGINT", "SIGHUP,SIGINT", SIGINT, true},
      {"nohup, then Ctrl+C", "SIGHUP", SIGINT, false},
      {"a background job whose terminal closes", "SIGINT", SIGHUP, false},
      {"SIGTERM is taken even when ignored", "SIGTERM", SIGTERM, false},
  };
  fakes::TempDir temp;
  int started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = temp.path() / ("idle-" + std::to_string(++started) + ".log");
    Process child(
        ProcessOptions{{"env", "--default-signal", std::string("--ignore-signal=") + c.ignored,
                        LORVANE_QUIT_CHILD, "--idle"},
                       {},
                       log});
    ASSERT_TRUE(wait_until([&] { return said(log, "ready") == 1 || !child.running(); }, 10s));
    ASSERT_TRUE(child.running()) << fakes::read_file(log);

    ASSERT_EQ(::kill(child.pid(), c.signal), 0);
    if (!c.lives_on) {
      EXPECT_EQ(child.wait_exit(10s), 0) << "the signal quits with status 0";
      continue;
    }
    // A signal that quits is handled before a later SIGUSR2, so an answer to
    // that SIGUSR2 shows the first one was dropped.
    ASSERT_EQ(::kill(child.pid(), SIGUSR2), 0);
    EXPECT_TRUE(wait_until([&] { return said(log, "alive") == 1 || !child.running(); }, 10s));
    if (!child.running()) {
      ADD_FAILURE() << "the ignored signal ended the program";
      continue;
    }
    ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
    EXPECT_EQ(child.wait_exit(10s), 0) << "SIGTERM still quits with status 0";
  }
}

}  // namespace
}  // namespace lorvane::gui_test
