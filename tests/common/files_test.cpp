#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <optional>
#include <string>

#include "fakes/test_support.hpp"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

struct BoundCase {
  const char* name;
  std::size_t size;
  std::optional<std::uint64_t> max_bytes;
  bool readable;
};

TEST(ReadFileBytes, HonoursTheSizeBound) {
  const BoundCase cases[] = {
      {"empty file", 0, 0, true},        {"exactly at the bound", 10, 10, true},
      {"one byte over", 11, 10, false},  {"no bound", 100000, std::nullopt, true},
      {"far over", 200000, 1000, false},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir dir;
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    fakes::write_file(dir.path() / "f", bytes);
    const auto read = read_file_bytes(dir.path() / "f", c.max_bytes);
    ASSERT_EQ(read.has_value(), c.readable);
    if (read) {
      EXPECT_EQ(*read, bytes);
    }
  }
}

TEST(ReadFileBytes, FailsOnWhatIsNoRegularFile) {
  fakes::TempDir dir;
  const auto missing = read_file_bytes(dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(read_file_bytes(dir.path()));
  // A pipe with nobody writing must not block the reader.
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_file_bytes(fifo));
}

TEST(ReplaceFile, ReplacesWholeContentAndLeavesNoTemporaryFile) {
  fakes::TempDir dir;
  const fs::path path = dir.path() / "x.json";
  ASSERT_TRUE(replace_file(path, "a longer first content"));
  ASSERT_TRUE(replace_file(path, "short"));
  EXPECT_EQ(fakes::read_file(path), "short");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, FailureKeepsTheOldState) {
  fakes::TempDir dir;
  // The folder is missing: nothing is created.
  EXPECT_FALSE(replace_file(dir.path() / "no" / "x.json", "data"));
  EXPECT_FALSE(fs::exists(dir.path() / "no"));
  // A non-empty folder of that name cannot be replaced: it stays, and the
  // temporary file is removed.
  fs::create_directories(dir.path() / "taken" / "inner");
  EXPECT_FALSE(replace_file(dir.path() / "taken", "data"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "inner"));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(WriteFile, ReportsThePathOnFailure) {
  fakes::TempDir dir;
  const auto path = dir.path() / "a.jpg";
  ASSERT_TRUE(write_file_bytes(path, "abc"));
  ASSERT_TRUE(write_file_bytes(path, "xy"));  // replaced, not appended
  EXPECT_EQ(fakes::read_file(path), "xy");
  auto failed = write_file_bytes(dir.path(), "abc");  // a folder
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find(dir.path().string()), std::string::npos) << failed.error();
}

// A link planted at the name is replaced, never written through: the file it
// points to keeps its content.
TEST(WriteFile, ReplacesALinkAtTheNameInsteadOfFollowingIt) {
  fakes::TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  fakes::write_file(victim, "precious");
  const auto writers = {+[](const fs::path& p) { return bool(write_file_bytes(p, "new")); },
                        +[](const fs::path& p) { return bool(replace_file(p, "new")); }};
  int round = 0;
  for (const auto& write : writers) {
    const fs::path name = dir.path() / ("frame" + std::to_string(round++) + ".jpg");
    fs::create_symlink(victim, name);
    ASSERT_TRUE(write(name)) << name;
    EXPECT_FALSE(fs::is_symlink(name)) << name;
    EXPECT_EQ(fakes::read_file(name), "new") << name;
    EXPECT_EQ(fakes::read_file(victim), "precious") << name;
  }
  EXPECT_EQ(entries_in(dir.path()), 3u);  // no temporary file left
}

// Another process keeps planting the link while frames are written: the
// victim never changes, whichever of the two wins each round.
TEST(WriteFile, ALinkPlantedDuringTheWriteIsNeverFollowed) {
  fakes::TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  const fs::path name = dir.path() / "frame.jpg";
  fakes::write_file(victim, "precious");
  std::atomic<bool> done{false};
  std::thread planter([&] {
    while (!done) {
      std::error_code ignored;
      fs::remove(name, ignored);
      fs::create_symlink(victim, name, ignored);
    }
  });
  for (int i = 0; i < 300; ++i) (void)write_file_bytes(name, "overwritten");
  done = true;
  planter.join();
  EXPECT_EQ(fakes::read_file(victim), "precious");
}

TEST(WriteFile, KeepsTheUsualPermissionsAndTheCacheItsPrivateOnes) {
  fakes::TempDir dir;
  const mode_t saved = ::umask(022);
  ASSERT_TRUE(write_file_bytes(dir.path() / "note.md", "n"));
  ASSERT_TRUE(replace_file(dir.path() / "usual.md", "n"));
  ASSERT_TRUE(replace_file(dir.path() / "cache.json", "c", FileAccess::OwnerOnly));
  ::umask(077);
  ASSERT_TRUE(write_file_bytes(dir.path() / "strict.md", "n"));
  ::umask(saved);
  const auto mode = [&](const char* name) {
    return fs::status(dir.path() / name).permissions() & fs::perms::all;
  };
  using fs::perms;
  EXPECT_EQ(mode("note.md"),
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  EXPECT_EQ(mode("usual.md"), mode("note.md"));
  EXPECT_EQ(mode("cache.json"), perms::owner_read | perms::owner_write);
  EXPECT_EQ(mode("strict.md"), perms::owner_read | perms::owner_write);
}

// Replaces `file` with "new" under `mask` (the umask is 022 again after):
// the new file's status, or nothing when the write or the stat failed.
std::optional<struct stat> replace_under_umask(const fs::path& file, mode_t mask,
                                               FileAccess access) {
  ::umask(mask);
  const bool written = bool(replace_file(file, "new", access));
  ::umask(022);
  struct stat info {};
  if (!written || ::stat(file.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// A file that replaces another keeps the replaced file's permission bits,
// whatever the umask; a new name, and a link at the name, get the usual mode.
TEST(WriteFile, AReplacementKeepsTheReplacedFilesMode) {
  fakes::TempDir dir;
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // the mode of the file already there; none: no file
    FileAccess access;
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {"private note", 0600, FileAccess::Usual, 022, 0600},
      {"shared with the group", 0660, FileAccess::Usual, 022, 0660},
      {"wider than the umask lets a new file be", 0666, FileAccess::Usual, 077, 0666},
      {"read-only", 0444, FileAccess::Usual, 022, 0444},
      {"no bit at all", 0000, FileAccess::Usual, 022, 0000},
      {"set-user-id is not taken over", 04755, FileAccess::Usual, 022, 0755},
      {"owner-only keeps the owner's bits", 0640, FileAccess::OwnerOnly, 022, 0600},
      {"owner-only and read-only", 0400, FileAccess::OwnerOnly, 022, 0400},
      {"new note", std::nullopt, FileAccess::Usual, 022, 0644},
      {"new note, strict umask", std::nullopt, FileAccess::Usual, 077, 0600},
      {"new cache file", std::nullopt, FileAccess::OwnerOnly, 0, 0600},
  };
  const mode_t saved = ::umask(022);
  int round = 0;
  for (const Case& c : cases) {
    const fs::path file = dir.path() / ("f" + std::to_string(round++));
    if (c.before) {
      fakes::write_file(file, "old");
      ASSERT_EQ(::chmod(file.c_str(), *c.before), 0) << c.name;
    }
    const std::optional<struct stat> info = replace_under_umask(file, c.umask, c.access);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->st_mode & 07777, c.expected) << c.name;
    if (c.expected & 0400) {
      EXPECT_EQ(fakes::read_file(file), "new") << c.name;
    }
  }
  ::umask(022);
  // The keyframe writer follows the same rule; a link at the name is
  // replaced by a new file of the usual mode, not one of the target's.
  const fs::path frame = dir.path() / "frame.jpg";
  fakes::write_file(frame, "old");
  ASSERT_EQ(::chmod(frame.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_bytes(frame, "new"));
  const fs::path target = dir.path() / "target";
  const fs::path link = dir.path() / "link.md";
  fakes::write_file(target, "t");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  fs::create_symlink(target, link);
  ASSERT_TRUE(replace_file(link, "new"));
  ::umask(saved);
  struct stat info {};
  ASSERT_EQ(::stat(frame.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(entries_in(dir.path()), std::size(cases) + 3);  // no temporary file left
}

// A file of another account (a folder several accounts write to) is
// replaced by one of ours: its bits, chosen for that account, are not taken
// over; the new file gets the usual mode. Only the owner counts, not the
// group.
TEST(WriteFile, AReplacementOfAnotherAccountsFileGetsTheUsualMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another account needs root";
  constexpr uid_t kOther = 4242;
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t before;
    FileAccess access;
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {"another account's private note", kOther, kOther, 0600, FileAccess::Usual, 022, 0644},
      {"another account's note, strict umask", kOther, kOther, 0644, FileAccess::Usual, 077, 0600},
      {"another account's note wider than the umask", kOther, 0, 0666, FileAccess::Usual, 022,
       0644},
      {"another account's read-only note", kOther, 0, 0444, FileAccess::Usual, 022, 0644},
      {"another account's cache file", kOther, kOther, 0640, FileAccess::OwnerOnly, 022, 0600},
      {"our file in another group", 0, kOther, 0640, FileAccess::Usual, 022, 0640},
  };
  fakes::TempDir dir;
  const mode_t saved = ::umask(022);
  int round = 0;
  for (const Case& c : cases) {
    const fs::path file = dir.path() / ("f" + std::to_string(round++));
    fakes::write_file(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), c.before), 0) << c.name;
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0) << c.name;
    const std::optional<struct stat> info = replace_under_umask(file, c.umask, c.access);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->st_mode & 07777, c.expected) << c.name;
    EXPECT_EQ(info->st_uid, ::geteuid()) << c.name;
    EXPECT_EQ(fakes::read_file(file), "new") << c.name;
  }
  // The keyframe and note writer follows the same rule.
  const fs::path frame = dir.path() / "frame.jpg";
  fakes::write_file(frame, "old");
  ASSERT_EQ(::chmod(frame.c_str(), 0600), 0);
  ASSERT_EQ(::chown(frame.c_str(), kOther, kOther), 0);
  ASSERT_TRUE(write_file_bytes(frame, "new"));
  ::umask(saved);
  struct stat info {};
  ASSERT_EQ(::stat(frame.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(entries_in(dir.path()), std::size(cases) + 1);  // no temporary file left
}

}  // namespace
}  // namespace lorvane
