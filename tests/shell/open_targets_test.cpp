/*
 * Checks three table-driven decisions: which URLs count as web links, which strings openable_uri
 * turns into a URI for the system, and which page-scheme request paths map to a resource path and
 * content type. Each row is streamed as the failure message, so a failing case names itself.
 */
#include "shell/open_targets.hpp"

#include <gtest/gtest.h>

#include "fakes/test_support.hpp"
#include "shell/platform/page_scheme.hpp"

namespace lorvane::shell {
namespace {

// Only http and https pass, in any letter case; "http:/a" and scheme-relative "//a.test" do not.
TEST(OpenTargets, WebLinks) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {{"http://a.test", true},  {"https://a.test/x?y#z", true},
               {"HtTpS://a.test", true}, {"javascript:x", false},
               {"file:///tmp", false},   {"http:/a", false},
               {"mailto:a@b", false},    {"", false},
               {"//a.test", false},      {"ssh://a.test", false}};
  for (const Case& c : cases) EXPECT_EQ(is_web_link(c.url), c.web) << c.url;
}

TEST(OpenTargets, RouterOpenRoadTakesLinksAndExistingPaths) {
  fakes::TempDir dir;
  fakes::write_file(dir.path() / "n.md", "x");
  EXPECT_EQ(openable_uri("https://a.test/").value(), "https://a.test/");
  EXPECT_EQ(openable_uri((dir.path() / "n.md").string()).value(),
            "file://" + (dir.path() / "n.md").string());
  const std::string bad_cases[] = {"javascript:alert(1)",
                                   "",
                                   "/no/such/file",
                                   "smb://host/share",
                                   "data:text/html,x",
                                   "file://" + (dir.path() / "n.md").string(),
                                   (dir.path() / "n.md").string() + std::string(1, '\0') + "x",
                                   std::string("http://a\0b", 10)};
  for (const std::string& bad : bad_cases) {
    EXPECT_EQ(openable_uri(bad).error(), kNotOpenable) << bad;
  }
}

// Icons map only one level deep; "..", nested names and near-misses get no resource.
TEST(PageScheme, OnlyThePageAndTheIconsAreServed) {
  struct Case {
    const char* path;
    std::optional<std::string> resource;
  } cases[] = {
      {"/", "/com/ferrowind/lorvane/ui/index.html"},
      {"/index.html", "/com/ferrowind/lorvane/ui/index.html"},
      {"/icons/lorvane-64.png", "/com/ferrowind/lorvane/icons/lorvane-64.png"},
      {"/icons/../ui/index.html", std::nullopt},
      {"/icons/a/b.png", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"/index.htm", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::resource_for_path(c.path), c.resource) << c.path;
  // The content type follows the extension, whatever the folder.
  EXPECT_EQ(platform::content_type_for("/x/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(platform::content_type_for("/x/a.png"), "image/png");
}

}  // namespace
}  // namespace lorvane::shell
