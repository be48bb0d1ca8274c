/*
 * Checks read_file_beneath, which reads a relative path below a base folder. SetUp puts a file
 * "inside" below the base and a same-named file "outside" in a second temporary folder, so a read
 * that escapes would be seen. The cases show that no link on the path is followed, that ".."
 * components, absolute and empty paths, folders, pipes and missing files are refused, and that the
 * size bound includes its value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/files.hpp"
#include "fakes/test_support.hpp"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

class ReadFileBeneath : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(base() / "sub");
    fakes::write_file(base() / "sub" / "a.jpg", "inside");
    fs::create_directories(outside_.path() / "elsewhere");
    fakes::write_file(outside_.path() / "elsewhere" / "a.jpg", "outside");
  }
  // The base is a subfolder, so that a ".." from it would land in the temporary folder, not
  // outside the test.
  fs::path base() const { return dir_.path() / "notes"; }

  fakes::TempDir dir_, outside_;
};

TEST_F(ReadFileBeneath, ReadsAPlainPathBelowTheFolder) {
  auto read = read_file_beneath(base(), "sub/a.jpg");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "inside");
  // "." components are accepted.
  EXPECT_TRUE(read_file_beneath(base(), "./sub/./a.jpg"));
}

// Each link is refused, whether it leads out of the base or, like c.jpg, to a file beside it.
TEST_F(ReadFileBeneath, FollowsNoLinkOnTheWay) {
  fs::create_directory_symlink(outside_.path() / "elsewhere", base() / "linked");
  fs::create_symlink(outside_.path() / "elsewhere" / "a.jpg", base() / "sub" / "b.jpg");
  fs::create_symlink("a.jpg", base() / "sub" / "c.jpg");  // even one that stays inside
  for (const char* relative : {"linked/a.jpg", "sub/b.jpg", "sub/c.jpg"}) {
    SCOPED_TRACE(relative);
    EXPECT_FALSE(read_file_beneath(base(), relative));
  }
}

// "sub/../sub/a.jpg" lands inside and is still refused: any ".." component is enough; the pipe is
// refused rather than waited on.
TEST_F(ReadFileBeneath, RefusesClimbingRootsAndWhatIsNoRegularFile) {
  const fs::path fifo = base() / "sub" / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string absolute = (base() / "sub" / "a.jpg").string();
  for (const char* relative : {"../notes/sub/a.jpg", "sub/../sub/a.jpg", absolute.c_str(), "",
                               "sub", "sub/pipe.jpg", "sub/missing.jpg"}) {
    SCOPED_TRACE(relative);
    EXPECT_FALSE(read_file_beneath(base(), relative));
  }
}

// The bound includes its value: the 6-byte "inside" reads at 6 and fails at 5.
TEST_F(ReadFileBeneath, HonoursTheSizeBound) {
  EXPECT_TRUE(read_file_beneath(base(), "sub/a.jpg", 6));
  EXPECT_FALSE(read_file_beneath(base(), "sub/a.jpg", 5));
}

}  // namespace
}  // namespace lorvane
