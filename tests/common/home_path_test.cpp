/*
 * Checks how expand_home turns a leading tilde into a home folder, and how home_folder finds that
 * folder. It uses HOME when HOME is set and not empty, then the current user's password entry, and
 * otherwise has no folder. Each test changes HOME only through scoped fakes, so the cases can swap
 * it in turn inside one loop.
 */
#include "common/home_path.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "fakes/scoped_home.hpp"
#include "fakes/test_support.hpp"

namespace lorvane {
namespace {

namespace fs = std::filesystem;

// Only "~" alone or "~/" at the start is expanded. Extra slashes after the tilde collapse, so
// "~//notes" gives /home/someone/notes. A ".." is kept as typed, not resolved.
TEST(ExpandHome, LeadingTildeAloneOrBeforeASlashIsTheHomeFolder) {
  fakes::ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* typed;
    fs::path expected;
  };
  const Case cases[] = {
      {"~", "/home/someone"},
      {"~/", "/home/someone"},
      {"~/notes", "/home/someone/notes"},
      {"~/笔记/课程 一", "/home/someone/笔记/课程 一"},
      {"~//notes", "/home/someone/notes"},  // never turns into /notes
      {"~/../x", "/home/someone/../x"},     // as a shell reads it
      // Anything else is taken as typed.
      {"~notes", "~notes"},
      {"~user/notes", "~user/notes"},
      {"notes/~", "notes/~"},
      {"a/~/b", "a/~/b"},
      {"/srv/~", "/srv/~"},
      {"./~", "./~"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_home(c.typed), c.expected) << c.typed;
}

// An unset HOME and an empty HOME count the same. The expected folder comes from getpwuid for the
// user running the test, so the check holds on any account.
TEST(ExpandHome, WithoutHomeTheAccountsFolderIsUsed) {
  passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const fs::path account = entry->pw_dir;
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    fakes::ScopedEnv home("HOME", value);
    EXPECT_EQ(home_folder(), account);
    EXPECT_EQ(expand_home("~/n"), account / "n");
  }
}

// No HOME (unset or empty) and no account entry: a "~" cannot be expanded,
// and nothing else depends on the home folder.
TEST(ExpandHome, WithoutAnyHomeFolderATildeHasNoMeaning) {
  fakes::ScopedNoHome no_home;
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    fakes::ScopedEnv home("HOME", value);
    const std::string variable = value ? "HOME empty" : "HOME unset";
    EXPECT_EQ(home_folder(), std::nullopt) << variable;
    // With no folder to use, tilde forms give nullopt rather than being left as typed. Forms that
    // are never expanded, checked below, still pass through unchanged.
    for (const char* typed : {"~", "~/", "~/notes"}) {
      EXPECT_EQ(expand_home(typed), std::nullopt) << variable << ", " << typed;
    }
    for (const char* typed : {"~notes", "notes/~", "/srv/notes", ""}) {
      EXPECT_EQ(expand_home(typed), fs::path(typed)) << variable << ", " << typed;
    }
  }
}

}  // namespace
}  // namespace lorvane
