#include "common/url_query.hpp"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(UrlQuery, FormDecode) {
  const struct {
    const char* name;
    const char* text;
    http::QueryPairs expected;
  } cases[] = {
      {"plain", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"plus and escapes", "k=a+b%2C%e4%b8%ad", {{"k", "a b,中"}}},
      {"empty pieces skipped", "&a=1&&", {{"a", "1"}}},
      {"no '='", "flag&x=", {{"flag", ""}, {"x", ""}}},
      {"later '=' kept", "a=b=c", {{"a", "b=c"}}},
      {"bad escapes stay", "a=%zz%4", {{"a", "%zz%4"}}},
      {"decoded non-UTF-8 replaced", "a=%ff", {{"a", "\xEF\xBF\xBD"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(form_decode(c.text), c.expected) << c.name;
}

TEST(UrlQuery, QueryOfAbsoluteUrls) {
  EXPECT_EQ(url_query_pairs("https://h/p?a=1&b=%20#frag"),
            (http::QueryPairs{{"a", "1"}, {"b", " "}}));
  EXPECT_EQ(url_query_pairs("https://h/p"), http::QueryPairs{});
  EXPECT_EQ(url_query_pairs("myapp://h/?a=1"), (http::QueryPairs{{"a", "1"}}));
  EXPECT_FALSE(url_query_pairs("not a url?a=1"));
  EXPECT_FALSE(url_query_pairs("/relative?a=1"));
  EXPECT_FALSE(url_query_pairs(""));
}

}  // namespace
}  // namespace lorvane
