/*
 * Checks in one table how login cookies are gathered into a single CollectedCookies, from
 * Set-Cookie header values and from a login URL's query, and how cookie_string joins them. The
 * cases pin down the rules. Only five names are kept, matched case-sensitively and written in a
 * fixed order. A header value beats a URL value, a later header beats an earlier one and the first
 * URL pair beats later ones. Empty, blank, non-UTF-8 or '='-less entries add nothing.
 */
#include "login/cookies.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvane::login {
namespace {

// headers holds Set-Cookie values; url may be empty or not a URL at all; expected is the whole
// cookie string, empty when nothing is kept.
struct CookieCase {
  const char* name;
  std::vector<std::string> headers;
  std::string url;
  std::string expected;
};

TEST(LoginCookies, CollectionAndCookieString) {
  // "a%2Cb" shows that URL values are percent-decoded, giving the comma in "a,b".
  const CookieCase cases[] = {
      {"only in the URL",
       {},
       "https://p.example/x?SESSDATA=a%2Cb&bili_jct=j&gourl=x",
       "SESSDATA=a,b; bili_jct=j"},
      {"only in headers",
       {"SESSDATA=s; Path=/; HttpOnly", "DedeUserID=1; Domain=.x"},
       "",
       "SESSDATA=s; DedeUserID=1"},
      {"headers win over the URL",
       {"SESSDATA=head"},
       "https://p/?SESSDATA=url&sid=u",
       "SESSDATA=head; sid=u"},
      {"later header wins", {"SESSDATA=one", "SESSDATA=two"}, "", "SESSDATA=two"},
      {"first URL pair wins", {}, "https://p/?sid=1&sid=2", "sid=1"},
      {"empty header value keeps the earlier one",
       {"SESSDATA=one", "SESSDATA=; Path=/"},
       "",
       "SESSDATA=one"},
      {"empty URL value adds nothing", {}, "https://p/?SESSDATA=&sid=3", "sid=3"},
      {"list order, no trailing separator",
       {"sid=x", "DedeUserID=2", "SESSDATA=s"},
       "",
       "SESSDATA=s; DedeUserID=2; sid=x"},
      {"names are case-sensitive", {"sessdata=s", "SID=1"}, "https://p/?Sessdata=2", ""},
      {"unknown names ignored", {"buvid3=z"}, "https://p/?Expires=9", ""},
      {"no '=' skipped", {"SESSDATA", "bili_jct=j"}, "", "bili_jct=j"},
      {"'=' only in attributes skipped", {"SESSDATA; Path=/"}, "", ""},
      {"blank name skipped", {" =v"}, "", ""},
      {"not UTF-8 skipped", {"SESSDATA=\xff\xfe", "sid=ok"}, "", "sid=ok"},
      {"name and value trimmed", {"  SESSDATA =  v  ; Secure"}, "", "SESSDATA=v"},
      {"value keeps later '='", {"SESSDATA=a=b"}, "", "SESSDATA=a=b"},
      {"URL that is no URL", {}, "not a url?SESSDATA=1", ""},
      {"plus decodes to blank", {}, "https://p/?sid=a+b", "sid=a b"},
      {"all five",
       {"sid=5", "DedeUserID__ckMd5=4", "DedeUserID=3", "bili_jct=2", "SESSDATA=1"},
       "",
       "SESSDATA=1; bili_jct=2; DedeUserID=3; DedeUserID__ckMd5=4; sid=5"},
  };
  // Each case starts from empty cookies and collects the headers before the URL, the order that
  // the "headers win over the URL" case depends on.
  for (const CookieCase& c : cases) {
    CollectedCookies cookies;
    collect_set_cookies(c.headers, cookies);
    collect_url_cookies(c.url, cookies);
    EXPECT_EQ(cookie_string(cookies), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace lorvane::login
