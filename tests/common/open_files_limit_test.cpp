// The descriptor limit as a child sees it: raised in the process, put back
// in a forked child by the restoring call, and left alone when nothing was
// raised. One test, because the record of the first raise lasts for the
// whole process.
#include "common/open_files_limit.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/test_support.hpp"

namespace lorvane {
namespace {

// The soft limit a forked child has after restore_open_files_limit(), or 0
// when the child could not report it.
unsigned long long soft_limit_in_child() {
  int ends[2];
  if (::pipe(ends) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    restore_open_files_limit();
    rlimit files{};
    const unsigned long long soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
    const bool sent = ::write(ends[1], &soft, sizeof soft) == sizeof soft;
    ::_exit(sent ? 0 : 1);
  }
  ::close(ends[1]);
  unsigned long long soft = 0;
  if (pid < 0 || ::read(ends[0], &soft, sizeof soft) != sizeof soft) soft = 0;
  ::close(ends[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return soft;
}

TEST(OpenFilesLimit, AChildPutsBackTheSoftLimitOfBeforeTheFirstRaise) {
  const fakes::ScopedOpenFilesLimit limit(512);
  if (!limit.lowered()) GTEST_SKIP() << "hard limit of open files too low";
  EXPECT_EQ(soft_limit_in_child(), 512u) << "nothing raised: the limit stays as it is";

  raise_open_files_limit();
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  EXPECT_EQ(files.rlim_cur, files.rlim_max);
  EXPECT_EQ(soft_limit_in_child(), 512u) << "after the raise";

  fakes::set_open_files_soft_limit(600);
  raise_open_files_limit();
  EXPECT_EQ(soft_limit_in_child(), 512u) << "a later raise keeps the first record";

  fakes::set_open_files_soft_limit(300);
  EXPECT_EQ(soft_limit_in_child(), 300u) << "a limit lowered since is never raised";
}

}  // namespace
}  // namespace lorvane
