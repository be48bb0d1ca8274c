/*
 * Drops ends at least `span` old, records this one, and reloads while fewer than `limit` remain:
 * with a limit of 3, the third end in the span returns false.
 */
#include "shell/reload_policy.hpp"

namespace lorvane::shell {

ReloadPolicy::ReloadPolicy(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

bool ReloadPolicy::on_end(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= span_) ends_.pop_front();
  ends_.push_back(now);
  return ends_.size() < limit_;
}

void ReloadPolicy::reset() { ends_.clear(); }

}  // namespace lorvane::shell
