#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace lorvane
