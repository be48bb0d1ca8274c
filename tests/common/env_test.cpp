/*
 * Checks that first_env returns the first of the named variables whose value is valid UTF-8 and
 * not blank, trimmed at both ends.
 */
#include "common/env.hpp"

#include <gtest/gtest.h>

#include "fakes/test_support.hpp"

namespace lorvane {
namespace {

// Blank includes a tab and U+3000, and a trailing U+00A0 is trimmed while the inner space stays; a
// variable set to nullopt is unset.
TEST(FirstEnv, FirstSetValidNonBlankVariableTrimmed) {
  struct Case {
    const char* name;
    std::optional<std::string> a, b, c;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"none set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"first wins", "one", "two", std::nullopt, "one"},
      {"blank skipped", " \t\u3000", "two", std::nullopt, "two"},
      {"empty skipped", "", std::nullopt, "three", "three"},
      {"invalid UTF-8 skipped", "\xff\xfe", "two", std::nullopt, "two"},
      {"value trimmed, inner blanks kept", "  a b\u00A0", std::nullopt, std::nullopt, "a b"},
  };
  for (const Case& c : cases) {
    fakes::ScopedEnv env;
    env.set("LORVANE_TEST_A", c.a).set("LORVANE_TEST_B", c.b).set("LORVANE_TEST_C", c.c);
    // The initializer-list and vector forms must give the same answer.
    EXPECT_EQ(first_env({"LORVANE_TEST_A", "LORVANE_TEST_B", "LORVANE_TEST_C"}), c.expected)
        << c.name;
    const std::vector<std::string> names = {"LORVANE_TEST_A", "LORVANE_TEST_B", "LORVANE_TEST_C"};
    EXPECT_EQ(first_env(names), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace lorvane
