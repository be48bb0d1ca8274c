/*
 * Checks the policy that answers each end of the program with whether to reload it. Each case
 * feeds a fresh policy end times that only rise, counted from one start. Three ends less than a
 * minute apart stop reloading, and later ends stay stopped until reset clears the count.
 */
#include "shell/reload_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::shell {
namespace {

using namespace std::chrono_literals;

TEST(ReloadPolicy, StopsAtTheThirdEndWithinAMinute) {
  struct Case {
    std::string name;
    std::vector<std::chrono::milliseconds> ends;  // since the start
    std::vector<bool> reload;                     // the answer to each end
  };
  const Case cases[] = {
      {"one end", {0ms}, {true}},
      {"two quick ends", {0ms, 10ms}, {true, true}},
      {"three quick ends", {0ms, 10ms, 20ms}, {true, true, false}},
      {"the third just inside the minute", {0ms, 30s, 59999ms}, {true, true, false}},
      {"the first a minute old", {0ms, 30s, 60s}, {true, true, true}},
      {"ends spread out", {0ms, 50s, 100s, 150s, 200s}, {true, true, true, true, true}},
      {"a burst after calm", {0ms, 120s, 121s, 122s}, {true, true, true, false}},
      {"still stopped after more ends", {0ms, 1s, 2s, 3s}, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    // Each case gets a new policy, so no ends carry over from one case to the next. Every time is
    // an offset from a start one hour after the clock's zero.
    ReloadPolicy policy;
    const auto start = ReloadPolicy::Clock::time_point{} + 1h;
    std::vector<bool> answers;
    for (auto at : c.ends) answers.push_back(policy.on_end(start + at));
    // In "the first a minute old", the third end at 60 s is a full minute after the first, so it
    // still reloads. At 59999 ms, as in "the third just inside the minute", it does not.
    EXPECT_EQ(answers, c.reload) << c.name;
  }
}

TEST(ReloadPolicy, TryingAgainForgetsTheEarlierEnds) {
  ReloadPolicy policy;
  const auto start = ReloadPolicy::Clock::time_point{} + 1h;
  EXPECT_TRUE(policy.on_end(start));
  EXPECT_TRUE(policy.on_end(start + 1s));
  EXPECT_FALSE(policy.on_end(start + 2s));
  // After reset, the same three quick ends give true, true, false again, so the stop reached at 2
  // s leaves no trace.
  policy.reset();
  EXPECT_TRUE(policy.on_end(start + 3s));
  EXPECT_TRUE(policy.on_end(start + 4s));
  EXPECT_FALSE(policy.on_end(start + 5s));
}

}  // namespace
}  // namespace lorvane::shell
