/*
 * Tests the platform API client against the loopback fake. The cases cover the headers and query a
 * request carries, which cookie text is chosen from the argument and the three cookie variables
 * and how it is cleaned, and how the reply envelope's code, message and data are read. They also
 * check the failure messages for unreadable bodies, oversized replies, unreachable hosts and too
 * many redirects, and that the cookie is withheld from hosts outside the platform's domains. Every
 * TEST_F starts from FakePlatform, so the cookie variables are cleared and the endpoints point at
 * the fake before any client is built.
 */
#include "bilibili/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bilibili/fake_platform.hpp"
#include "bilibili/platform.hpp"

namespace lorvane::bilibili {
namespace {

using testing::FakePlatform;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The one path the fake serves for most tests; every failure message checked below names it.
constexpr char kPath[] = "/x/probe";

// Adds to the fixture a helper that reports which Cookie header, if any, reached the fake.
class PlatformClientTest : public FakePlatform {
 protected:
  // The Cookie header the fake received on one API request of a client
  // built with `cookie`.
  std::optional<std::string> cookie_sent(const std::optional<std::string>& cookie) {
    // cookie_sent runs once per case inside a loop, so requests left from an earlier case would
    // otherwise be counted here.
    server_->clear_requests();
    server_->on(kPath, data_reply("{}"));
    http::Client platform = client(cookie);
    auto data = api_get_data(platform, kPath, {});
    EXPECT_TRUE(data) << data.error();
    const auto requests = server_->requests_to(kPath);
    // A redirect or a second request would make the header ambiguous. The helper then returns
    // nullopt, and ADD_FAILURE keeps that result from passing as an expected absent cookie.
    if (requests.size() != 1) {
      ADD_FAILURE() << "expected one request, got " << requests.size();
      return std::nullopt;
    }
    return requests[0].header("Cookie");
  }
};

TEST_F(PlatformClientTest, SendsTheBrowserHeadersAndTheQueryInOrder) {
  server_->on(kPath, data_reply(R"({"ok":1})"));
  http::Client platform = client();
  // The value "a b&c" shows the query encoding: the blank becomes + and the ampersand %26, and the
  // pairs keep the order given.
  auto data = api_get_data(platform, kPath, {{"keyword", "a b&c"}, {"page", "1"}});
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(*data, Json::parse(R"({"ok":1})"));
  const auto requests = server_->requests_to(kPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.query, "keyword=a+b%26c&page=1");
  EXPECT_EQ(request.header("User-Agent"), std::string(BROWSER_USER_AGENT));
  // Referer is the site root on the fake's own host, the address url("/") builds.
  EXPECT_EQ(request.header("Referer"), url("/"));
  EXPECT_EQ(request.header("Accept"), "application/json");
  // With no argument and the variables cleared by the fixture, no Cookie header is sent at all.
  EXPECT_EQ(request.header("Cookie"), std::nullopt);
}

TEST_F(PlatformClientTest, ChoosesAndCleansTheCookie) {
  struct Case {
    const char* name;
    std::optional<std::string> argument;
    std::optional<std::string> lorvane, pelthorn, sundaro;
    std::optional<std::string> expected;
  };
  // A usable argument wins over every variable. A blank argument falls back to the variables, but
  // an argument holding a control byte drops the header without falling back. CR and LF are
  // deleted, not replaced, so "a=1\nb=2" becomes "a=1b=2". The variables are tried in field order,
  // skipping blank and invalid ones.
  const Case cases[] = {
      {"argument trimmed", "  SESSDATA=abc\u3000", {}, {}, {}, "SESSDATA=abc"},
      {"argument before the variables", "a=1", "l=1", {}, {}, "a=1"},
      {"CR and LF removed, halves joined", "a=1;\r\n b=2", {}, {}, {}, "a=1; b=2"},
      {"lone LF removed", "a=1\nb=2", {}, {}, {}, "a=1b=2"},
      {"tab and non-ASCII bytes are valid", "a=\t\u503C", {}, {}, {}, "a=\t\u503C"},
      {"byte 0x01 drops the header", "a=\x01", {}, {}, {}, std::nullopt},
      {"byte 0x7F drops the header", "a=\x7F", {}, {}, {}, std::nullopt},
      {"an unusable argument is not replaced by a variable", "a\x01", "l=1", {}, {}, std::nullopt},
      {"blank argument falls back", "  \t ", "l=1", {}, {}, "l=1"},
      {"no argument, first variable", {}, "l=1", "p=1", "s=1", "l=1"},
      {"blank LORVANE_COOKIE skipped", {}, "   ", " p=1 ", {}, "p=1"},
      {"invalid UTF-8 variable skipped", {}, "\xFF\xFE", "p=1", {}, "p=1"},
      {"third variable", {}, {}, {}, "s=1", "s=1"},
      {"variable cleaned like the argument", {}, "x=1\r\ny=2", {}, {}, "x=1y=2"},
      {"nothing anywhere", {}, {}, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ScopedEnv is declared inside the loop, so the variables it sets belong to one case only.
    fakes::ScopedEnv env;
    env.set("LORVANE_COOKIE", c.lorvane)
        .set("PELTHORN_COOKIE", c.pelthorn)
        .set("SUNDARO_COOKIE", c.sundaro);
    EXPECT_EQ(cookie_sent(c.argument), c.expected);
  }
}

TEST_F(PlatformClientTest, ReadsTheEnvelope) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> data;  // the expected data, as JSON text
    std::string error;                // the expected message otherwise
  };
  // kPath as a std::string, so that the expected messages below can be built with +.
  const std::string p = kPath;
  // A missing code counts as 0, and a body that is not an object passes with an empty object as
  // data. A code given as text is read as a number. The message is entity-decoded and trimmed; an
  // empty, missing or non-text message gives the unknown-error text. An unsigned code above the
  // signed range keeps its bits, so 18446744073709551615 reads as -1. An HTTP error status fails
  // before the envelope is read, even though its body holds a code.
  const Case cases[] = {
      {"data returned", 200, R"({"code":0,"data":{"a":[1,2]}})", R"({"a":[1,2]})", ""},
      {"data that is an array", 200, R"({"code":0,"data":[1]})", "[1]", ""},
      {"data null stays null", 200, R"({"code":0,"data":null})", "null", ""},
      {"missing data gives an object", 200, R"({"code":0,"message":"0"})", "{}", ""},
      {"missing code counts as 0", 200, R"({"data":5})", "5", ""},
      {"a JSON array passes as code 0", 200, "[1,2,3]", "{}", ""},
      {"a JSON text passes as code 0", 200, R"("hello")", "{}", ""},
      {"code as text", 200, R"({"code":"-400","message":"bad"})", std::nullopt,
       "接口 " + p + " 返回 code=-400: bad"},
      {"empty message", 200, R"({"code":1,"message":""})", std::nullopt,
       "接口 " + p + " 返回 code=1: 未知错误"},
      {"missing message", 200, R"({"code":1})", std::nullopt,
       "接口 " + p + " 返回 code=1: 未知错误"},
      {"message of another type", 200, R"({"code":1,"message":{"a":1}})", std::nullopt,
       "接口 " + p + " 返回 code=1: 未知错误"},
      {"message decoded and trimmed", 200, R"({"code":-404,"message":"  a&amp;b &lt;c&gt;\u3000"})",
       std::nullopt, "接口 " + p + " 返回 code=-404: a&b <c>"},
      {"numeric message", 200, fakes::read_test_data("platform/error_-352_plain.json"),
       std::nullopt, "接口 " + p + " 返回 code=-352: -352"},
      {"code above the signed range", 200, R"({"code":18446744073709551615,"message":"m"})",
       std::nullopt, "接口 " + p + " 返回 code=-1: m"},
      {"HTTP 412 is a status failure, not a code", 412,
       fakes::read_test_data("platform/error_-412.json"), std::nullopt,
       "请求接口 " + p + " 状态异常：HTTP status 412 Precondition Failed for url (" + url(p) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is replaced for every case, and a new client is built per case, as a fetch job
    // builds one.
    server_->on(kPath, fakes::json_reply(c.body, c.status));
    http::Client platform = client();
    auto data = api_get_data(platform, kPath, {});
    if (c.data) {
      ASSERT_TRUE(data) << data.error();
      EXPECT_EQ(*data, Json::parse(*c.data));
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error(), c.error);
    }
  }
}

TEST_F(PlatformClientTest, UnreadableBodiesNameThePath) {
  // Each body fails to parse in its own way: HTML, cut-off JSON, an empty body, bytes that are not
  // UTF-8, a thousand unclosed arrays, and a valid envelope followed by a NUL byte.
  const std::string bodies[] = {"<html>blocked</html>",
                                R"({"code":0,"data":{)",
                                "",
                                std::string("\xFF\xFE{", 3),
                                std::string(1000, '['),
                                std::string(R"({"code":0,"data":5})") + '\0'};
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 20));
    server_->on(kPath, fakes::json_reply(body));
    http::Client platform = client();
    auto data = api_get_data(platform, kPath, {});
    ASSERT_FALSE(data);
    EXPECT_THAT(data.error(), StartsWith(std::string("解析接口 ") + kPath + " 响应失败："));
    EXPECT_GT(data.error().size(), std::string("解析接口 ").size() + 30);  // a cause follows
  }
}

// A reply longer than the bound is cut there and counts as unreadable.
TEST_F(PlatformClientTest, ReplyAboveTheBoundIsUnreadable) {
  // The envelope is valid JSON padded with blanks, so only its length, one byte past
  // kMaxApiReplyBytes, makes it fail.
  std::string padded = R"({"code":0,"data":5})";
  padded.resize(kMaxApiReplyBytes + 1, ' ');
  server_->on(kPath, fakes::json_reply(padded));
  http::Client platform = client();
  auto above = api_get_data(platform, kPath, {});
  ASSERT_FALSE(above);
  EXPECT_THAT(above.error(), StartsWith(std::string("解析接口 ") + kPath + " 响应失败："));
}

TEST_F(PlatformClientTest, RequestFailuresNameThePath) {
  // Only the API base moves, to port 1 on the loopback address where no connection is expected to
  // succeed. The failure is therefore a request failure rather than a parse failure.
  Endpoints unreachable = fakes::endpoints_for(*server_);
  unreachable.api_base = "http://127.0.0.1:1";
  fakes::ScopedEndpoints scoped(unreachable);
  http::Client platform = client();
  auto data = api_get_data(platform, kPath, {});
  ASSERT_FALSE(data);
  EXPECT_THAT(data.error(), StartsWith(std::string("请求接口 ") + kPath + " 失败："));
}

TEST_F(PlatformClientTest, FollowsTenRedirectsAndFailsOnTheEleventh) {
  // Hop i redirects to hop i − 1. Starting at /hop10 takes ten redirects to reach /hop0, and
  // starting at /hop11 takes eleven.
  for (int i = 1; i <= 11; ++i) {
    server_->on("/hop" + std::to_string(i), fakes::redirect_reply("/hop" + std::to_string(i - 1)));
  }
  server_->on("/hop0", data_reply(R"("end")"));
  http::Client platform = client();
  auto ten = api_get_data(platform, "/hop10", {});
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(*ten, "end");
  auto eleven = api_get_data(platform, "/hop11", {});
  ASSERT_FALSE(eleven);
  EXPECT_THAT(eleven.error(), StartsWith("请求接口 /hop11 失败："));
  // The platform client's whole-request time-out is also pinned here, at 15 s.
  EXPECT_EQ(platform.options().total_timeout, std::chrono::milliseconds(15000));
}

// A redirect that leaves the platform's domains must not carry the login
// cookie: our HTTP layer follows redirects itself, so the client says so.
TEST_F(PlatformClientTest, KeepsTheCookieFromHostsARedirectNames) {
  server_->on(kPath, fakes::redirect_reply(url("/elsewhere", "127.0.0.1")));
  server_->on("/elsewhere", fakes::redirect_reply(url("/back")));
  server_->on("/back", data_reply("{}"));
  http::Client platform = client("SESSDATA=secret");
  auto data = api_get_data(platform, kPath, {});
  ASSERT_TRUE(data) << data.error();
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Cookie"), "SESSDATA=secret");
  EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].header("User-Agent"), std::string(BROWSER_USER_AGENT));
  EXPECT_EQ(requests[2].header("Cookie"), "SESSDATA=secret");
}

TEST(PlatformCookie, IsTheCleanedTextOrNothing) {
  // This TEST has no fixture, so it clears the cookie variables itself.
  fakes::ScopedEnv env = fakes::clear_env({"LORVANE_COOKIE", "PELTHORN_COOKIE", "SUNDARO_COOKIE"});
  EXPECT_EQ(platform_cookie(" a=1\r\n "), "a=1");
  // The text is built with an explicit length so the NUL byte is kept; like 0x01 and 0x7F, it
  // makes the cookie unusable.
  EXPECT_EQ(platform_cookie(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(platform_cookie(std::nullopt), std::nullopt);
}

TEST(CookieFilter, PassesTheCookieOnlyToOwnAndNamedHosts) {
  Endpoints endpoints = default_endpoints();
  fakes::ScopedEndpoints scoped(endpoints);
  // Besides the default endpoints' domains, the one host named here also receives the cookie.
  const auto filter = cookie_only_to_own_domains("cdn.example");
  const http::Header cookie{"cookie", "a=1"};
  const http::Header agent{"User-Agent", "x"};
  struct Case {
    const char* host;
    bool cookie_passes;
  };
  // The named host matches in any letter case. Matching is by whole domain: a name that merely
  // ends with or starts with a platform domain's text, a bare last label and the empty host are
  // all refused.
  const Case cases[] = {
      {"www.bilibili.com", true},   {"bilibili.com", true}, {"b23.tv", true},
      {"cdn.example", true},        {"CDN.Example", true},  {"evilbilibili.com", false},
      {"bilibili.com.evil", false}, {"example", false},     {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter(c.host, cookie), c.cookie_passes) << c.host;
    // Only the Cookie header is filtered; other headers pass for every host, the empty one
    // included.
    EXPECT_TRUE(filter(c.host, agent)) << c.host;
  }
}

}  // namespace
}  // namespace lorvane::bilibili
