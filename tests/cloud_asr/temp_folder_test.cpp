// The audio folder's owner mark and the start-up sweep within one process:
// the name carries this process's pid, the lock is held while the folder
// lives, and the sweep keeps the live folder while it removes one that a
// predecessor with the same pid left (the pid came back after its end).
// (Quits and other processes: tests/shell/quit_test.cpp.)
#include "cloud_asr/temp_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

namespace fs = std::filesystem;

// Whether another open of the file could take its lock now.
bool lock_is_free(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(TempFolder, CarriesItsOwnersMarkAndASweepKeepsItWhileItLives) {
  fakes::TempDir dir;
  fakes::ScopedEnv tmp("TMPDIR", dir.path().string());
  const std::string own = "lorvane-asr-" + std::to_string(::getpid()) + "-";
  // A predecessor with this pid: one folder it locked, one it did not.
  fs::create_directories(dir.path() / (own + "Old001"));
  fakes::write_file(dir.path() / (own + "Old001") / "owner.lock", "");
  fakes::write_file(dir.path() / (own + "Old001") / "audio.m4a", "old audio");
  fs::create_directories(dir.path() / (own + "Old002"));

  fs::path path;
  {
    auto folder = TempFolder::create();
    ASSERT_TRUE(folder) << folder.error();
    path = folder->path();
    const std::string name = path.filename();
    EXPECT_EQ(name.rfind(own, 0), 0u) << name;
    EXPECT_EQ(name.size(), own.size() + 6) << name;
    EXPECT_FALSE(lock_is_free(path / "owner.lock")) << "the owner holds its lock";
    EXPECT_FALSE(fs::exists(path / "owner.lock.new"));

    EXPECT_EQ(remove_orphaned_temp_folders(), 2u);
    EXPECT_TRUE(fs::exists(path / "owner.lock")) << "a live folder stays";
    EXPECT_FALSE(fs::exists(dir.path() / (own + "Old001")));
    EXPECT_FALSE(fs::exists(dir.path() / (own + "Old002")));
  }
  EXPECT_FALSE(fs::exists(path)) << "the owner removes its folder";
  EXPECT_EQ(remove_orphaned_temp_folders(), 0u);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace lorvane::cloud_asr
