// Whether the page is loaded again after its web process ended. An end now
// and then (a crash, the memory limit, the OOM killer) is mended by loading
// the page again; ends that come back quickly mean a reload would only end
// the same way, so once `limit` ends fall within `span` the shell stops
// reloading and says so. Pure; one owner, not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace lorvane::shell {

inline constexpr std::size_t kReloadLimit = 3;
inline constexpr std::chrono::seconds kReloadSpan{60};

class ReloadPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReloadPolicy(std::size_t limit = kReloadLimit, Clock::duration span = kReloadSpan);

  // Notes an end at `now`. True: load the page again. False: this end makes
  // `limit` within `span`; stop (the record stays until reset()).
  bool on_end(Clock::time_point now);
  // The user asked to try again: earlier ends no longer count.
  void reset();

 private:
  std::size_t limit_;
  Clock::duration span_;
  std::deque<Clock::time_point> ends_;
};

}  // namespace lorvane::shell
