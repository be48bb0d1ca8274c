/*
 * Checks is_own_domain under the default endpoints and under a replaced set that current_endpoints
 * then returns.
 */
#include "common/endpoints.hpp"

#include <gtest/gtest.h>

#include "fakes/test_support.hpp"

namespace lorvane {
namespace {

// Matching ignores case and a trailing dot and needs a label boundary, so "evilbilibili.com" and
// "bilibili.com.evil.io" are not own; hdslb.com, an empty host and an IP address are not own
// either.
TEST(Endpoints, OwnDomainsIncludeSubDomainsOnly) {
  fakes::ScopedEndpoints scope(default_endpoints());
  struct Case {
    const char* host;
    bool own;
  };
  const Case cases[] = {
      {"bilibili.com", true},      {"www.bilibili.com", true},
      {"API.BILIBILI.COM", true},  {"b23.tv", true},
      {"bili2233.cn", true},       {"www.bilibili.com.", true},
      {"evilbilibili.com", false}, {"bilibili.com.evil.io", false},
      {"hdslb.com", false},        {"", false},
      {"127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_domain(c.host), c.own) << c.host;
}

// Setting a custom set drops every default domain: "bilibili.com" is no longer own.
TEST(Endpoints, SetterReplacesTheWholeSet) {
  Endpoints custom = default_endpoints();
  custom.api_base = "http://localhost:1";
  custom.own_domains = {"localhost"};
  fakes::ScopedEndpoints scope(custom);
  EXPECT_EQ(current_endpoints().api_base, "http://localhost:1");
  EXPECT_TRUE(is_own_domain("localhost"));
  EXPECT_FALSE(is_own_domain("bilibili.com"));
}

}  // namespace
}  // namespace lorvane
