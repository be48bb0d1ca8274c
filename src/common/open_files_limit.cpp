// The record is one lock-free atomic, so a child forked by another thread
// while the limit is raised reads either "nothing raised" or the whole value.
// It is written before the limit is raised, so no child can see a raised
// limit without the record of the old one.
#include "common/open_files_limit.hpp"

#include <sys/resource.h>

#include <atomic>

namespace lorvane {
namespace {

// A soft limit of "infinity" is never raised, so it can mean "no record".
constexpr rlim_t kNothingRaised = RLIM_INFINITY;

std::atomic<rlim_t> soft_before_raise{kNothingRaised};
static_assert(std::atomic<rlim_t>::is_always_lock_free, "read between fork and exec");

}  // namespace

void raise_open_files_limit() noexcept {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
  rlim_t none = kNothingRaised;
  soft_before_raise.compare_exchange_strong(none, files.rlim_cur);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

void restore_open_files_limit() noexcept {
  const rlim_t before = soft_before_raise.load();
  if (before == kNothingRaised) return;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur <= before) return;
  files.rlim_cur = before;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace lorvane
