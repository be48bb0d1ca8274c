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

#include <cerrno>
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

// Puts a lock call in place for one test and the previous one back after.
class ScopedLockCall {
 public:
  explicit ScopedLockCall(OwnerLockCall call) : previous_(set_owner_lock_call(call)) {}
  ~ScopedLockCall() { set_owner_lock_call(previous_); }
  ScopedLockCall(const ScopedLockCall&) = delete;
  ScopedLockCall& operator=(const ScopedLockCall&) = delete;

 private:
  OwnerLockCall previous_;
};

// The lock calls of file systems other than the local one: NFS emulates flock
// with byte-range locks, so an exclusive lock needs a file open for writing;
// elsewhere there are no locks at all.
int network_lock(int fd, int operation) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return ::flock(fd, operation);
}
int no_lock_manager(int, int) {
  errno = ENOLCK;
  return -1;
}
int no_lock_support(int, int) {
  errno = EOPNOTSUPP;
  return -1;
}

TEST(TempFolder, WorksWhereverLocksWorkDifferentlyOrNotAtAll) {
  struct Case {
    const char* name;
    OwnerLockCall lock;
    bool locks;  // whether the file system gives locks at all
  };
  const Case cases[] = {
      {"local file system", &::flock, true},
      {"network file system", &network_lock, true},
      {"no lock manager", &no_lock_manager, false},
      {"no lock support", &no_lock_support, false},
  };
  const std::string own = "lorvane-asr-" + std::to_string(::getpid()) + "-";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir dir;
    fakes::ScopedEnv tmp("TMPDIR", dir.path().string());
    ScopedLockCall lock(c.lock);
    // A predecessor with this pid left a folder with its (free) lock file,
    // another without one, and one whose owner could take no lock.
    for (const char* name : {"Old001", "Old002", "Old003"}) {
      fs::create_directories(dir.path() / (own + name));
    }
    fakes::write_file(dir.path() / (own + "Old001") / "owner.lock", "");
    fakes::write_file(dir.path() / (own + "Old003") / "owner.unlocked", "");

    fs::path path;
    {
      auto folder = TempFolder::create();
      ASSERT_TRUE(folder) << folder.error();
      path = folder->path();
      EXPECT_EQ(fs::exists(path / "owner.lock"), c.locks);
      EXPECT_EQ(fs::exists(path / "owner.unlocked"), !c.locks);
      if (c.locks) {
        EXPECT_FALSE(lock_is_free(path / "owner.lock")) << "the owner holds its lock";
      }

      // Old002 goes whatever the locks (its owner never got as far as a
      // lock file); Old001 only where its lock can be tested; Old003 never.
      EXPECT_EQ(remove_orphaned_temp_folders(), c.locks ? 2u : 1u);
      EXPECT_TRUE(fs::is_directory(path)) << "a live folder stays";
      EXPECT_EQ(fs::exists(dir.path() / (own + "Old001")), !c.locks);
      EXPECT_FALSE(fs::exists(dir.path() / (own + "Old002")));
      EXPECT_TRUE(fs::exists(dir.path() / (own + "Old003")));
    }
    EXPECT_FALSE(fs::exists(path)) << "the owner removes its folder";
  }
}

}  // namespace
}  // namespace lorvane::cloud_asr
