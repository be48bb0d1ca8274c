/*
 * Tests that url_query_pairs form-decodes the query of an absolute URL of any scheme and ignores
 * the fragment. It returns an empty list when there is no query, and a false result for relative
 * or non-URL text.
 */
#include "common/url_query.hpp"

#include <gtest/gtest.h>

namespace lorvane {
namespace {

TEST(UrlQuery, QueryOfAbsoluteUrls) {
  EXPECT_EQ(url_query_pairs("https://h/p?a=1&b=%20+%2C#frag"),
            (http::QueryPairs{{"a", "1"}, {"b", "  ,"}}));
  EXPECT_EQ(url_query_pairs("https://h/p"), http::QueryPairs{});
  EXPECT_EQ(url_query_pairs("myapp://h/?a=1"), (http::QueryPairs{{"a", "1"}}));
  EXPECT_FALSE(url_query_pairs("not a url?a=1"));
  EXPECT_FALSE(url_query_pairs("/relative?a=1"));
  EXPECT_FALSE(url_query_pairs(""));
}

}  // namespace
}  // namespace lorvane
