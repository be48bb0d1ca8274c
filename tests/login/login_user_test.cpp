/*
 * Tests fetch_login_user against the fixture's fake platform server, which answers the NAV path
 * with canned replies. The tests check the user read from the reply and the headers sent with the
 * request. They also check which replies give the empty user, that unusable cookies send no
 * request at all, and that a redirect to another host gets no cookie. An oversized reply must give
 * the empty user too. A logged-out user serialises to "{}".
 */
#include "login/login_user.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bilibili/api_paths.hpp"
#include "common/json.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::login {
namespace {

using fakes::json_reply;

class LoginUserTest : public fakes::PlatformFixture {
 protected:
  // Registers the reply for the NAV path on the fixture's server. ReplyRules clears the routes
  // before each call, so only one reply is live.
  void answer(fakes::CannedReply reply) {
    server_->on(std::string(bilibili::api::NAV), std::move(reply));
  }
};

TEST_F(LoginUserTest, LoggedIn) {
  answer(json_reply(fakes::read_test_data("platform/nav_logged_in.json")));
  const LoginUser user = fetch_login_user("SESSDATA=abc;  bili_jct=j");
  ASSERT_TRUE(user.logged_in);
  EXPECT_EQ(user.name, "社会易姐QwQ");
  EXPECT_EQ(user.mid, Json(293793435));
  EXPECT_EQ(user.face,
            "https://i0.hdslb.com/bfs/face/aebb2639a0d47f2ce1fec0631f412eaf53d4a0be.jpg");
  EXPECT_EQ(
      dump_json(to_json(user)),
      R"({"face":"https://i0.hdslb.com/bfs/face/aebb2639a0d47f2ce1fec0631f412eaf53d4a0be.jpg",)"
      R"("mid":293793435,"name":"社会易姐QwQ"})");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The cookie goes out exactly as given, double space included.
  EXPECT_EQ(requests[0].header("Cookie").value_or(""), "SESSDATA=abc;  bili_jct=j");
  // The Referer is the server's base URL with localhost as host, followed by a slash.
  EXPECT_EQ(requests[0].header("Referer").value_or(""), server_->base_url("localhost") + "/");
  EXPECT_EQ(requests[0].header("Accept").value_or(""), "*/*");
}

TEST_F(LoginUserTest, LoggedOutGivesTheEmptyObject) {
  answer(json_reply(fakes::read_test_data("platform/nav_logged_out.json")));
  const LoginUser user = fetch_login_user("SESSDATA=old");
  EXPECT_FALSE(user.logged_in);
  EXPECT_EQ(dump_json(to_json(user)), "{}");
}

struct NavCase {
  const char* name;
  fakes::CannedReply reply;
  std::string expected;  // the user's JSON
};

TEST_F(LoginUserTest, ReplyRules) {
  // Only isLogin equal to JSON true counts as logged in. The code and the HTTP status are ignored,
  // and mid keeps its JSON type, so "12" stays text and 2^64 - 1 stays exact.
  const NavCase cases[] = {
      {"mid as text stays text",
       json_reply(R"({"data":{"isLogin":true,"mid":"12","uname":"u","face":"f"}})"),
       R"({"face":"f","mid":"12","name":"u"})"},
      {"big mid exact", json_reply(R"({"data":{"isLogin":true,"mid":18446744073709551615}})"),
       R"({"face":"","mid":18446744073709551615,"name":""})"},
      {"missing mid is null, non-text name empty",
       json_reply(R"({"data":{"isLogin":true,"uname":5,"face":null}})"),
       R"({"face":"","mid":null,"name":""})"},
      {"code ignored", json_reply(R"({"code":-101,"data":{"isLogin":true,"mid":1}})"),
       R"({"face":"","mid":1,"name":""})"},
      {"status 500 with JSON read", json_reply(R"({"data":{"isLogin":true,"mid":2}})", 500),
       R"({"face":"","mid":2,"name":""})"},
      {"isLogin as text", json_reply(R"({"data":{"isLogin":"true","mid":1}})"), "{}"},
      {"isLogin as 1", json_reply(R"({"data":{"isLogin":1}})"), "{}"},
      {"no data", json_reply(R"({"code":0})"), "{}"},
      {"data null", json_reply(R"({"data":null})"), "{}"},
      {"data array", json_reply(R"({"data":[true]})"), "{}"},
      {"not JSON", json_reply("<html>503</html>", 503), "{}"},
  };
  for (const NavCase& c : cases) {
    server_->clear_routes();
    answer(c.reply);
    EXPECT_EQ(dump_json(to_json(fetch_login_user("SESSDATA=x"))), c.expected) << c.name;
  }
}

TEST_F(LoginUserTest, UnusableCookieSendsNothing) {
  answer(json_reply(R"({"data":{"isLogin":true,"mid":1}})"));
  // The cookies tried are empty, blank (including U+3000), carrying CR LF, and carrying a control
  // byte. Each is refused before any request is made.
  for (const char* cookie : {"", "  \u3000", "SESSDATA=a\r\nX: y", "SESSDATA=\x01"}) {
    EXPECT_FALSE(fetch_login_user(cookie).logged_in) << cookie;
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(LoginUserTest, CookieNeverFollowsARedirectToAnotherHost) {
  // localhost is the platform's own host here, 127.0.0.1 a foreign one.
  answer(fakes::redirect_reply(server_->url("/elsewhere", "127.0.0.1")));
  server_->on("/elsewhere", json_reply(R"({"data":{"isLogin":true,"mid":1}})"));
  // The redirected request is still answered, so the user is logged in; only the Cookie header is
  // held back.
  const LoginUser user = fetch_login_user("SESSDATA=secret");
  EXPECT_TRUE(user.logged_in);
  const auto away = server_->requests_to("/elsewhere");
  ASSERT_EQ(away.size(), 1u);
  // The streamed value is only evaluated when the check fails, which is exactly when the header is
  // present.
  EXPECT_FALSE(away[0].header("Cookie")) << *away[0].header("Cookie");
}

TEST_F(LoginUserTest, ReplyLongerThanTheCapGivesTheEmptyUser) {
  std::string body = R"({"data":{"isLogin":true,"mid":1,"pad":")";
  // 17 << 20 gives 17,825,792 bytes of padding, which the test takes as past the reply cap, so
  // even this logged-in JSON must give the empty user.
  body.append(17u << 20, 'x');
  body += R"("}})";
  answer(json_reply(std::move(body)));
  EXPECT_FALSE(fetch_login_user("SESSDATA=x").logged_in);
}

}  // namespace
}  // namespace lorvane::login
