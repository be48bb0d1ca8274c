/*
 * Tests the QR login flow against the fixture's fake platform server and a scripted peer.
 * create_qr_login asks QR_GENERATE for a key and URL, then turns the URL into a PNG data URL.
 * poll_qr_login sends the key to QR_POLL and maps its state code to a status and message. On
 * confirmation it gathers cookies from Set-Cookie headers and from the reply's URL, then looks the
 * user up on NAV with them. Error texts are matched whole, or only by prefix when they end in a
 * full-width colon and carry details after it.
 */
#include "login/qr_login.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bilibili/api_paths.hpp"
#include "common/base64.hpp"
#include "common/json.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/scripted_peer.hpp"
#include "fakes/test_support.hpp"
#include "login/qr_decoder.hpp"

namespace lorvane::login {
namespace {

using fakes::CannedReply;
using fakes::json_reply;

const std::string kGenerate(bilibili::api::QR_GENERATE);
const std::string kPoll(bilibili::api::QR_POLL);
const std::string kNav(bilibili::api::NAV);

// Adds one Set-Cookie header per value, in list order, so later values arrive later, as the "later
// header wins" cases need.
CannedReply with_cookies(CannedReply reply, std::vector<std::string> set_cookies) {
  for (std::string& value : set_cookies) reply.headers.push_back({"Set-Cookie", std::move(value)});
  return reply;
}

// Wraps a state object as a poll reply with top-level code 0; the login state itself lives in
// data.code.
std::string state_reply(const Json& data) { return dump_json(Json{{"code", 0}, {"data", data}}); }

class QrLogin : public fakes::PlatformFixture {};

TEST_F(QrLogin, CreateFromTheSampleReply) {
  server_->on(kGenerate, json_reply(fakes::read_test_data("platform/qrcode_generate.json")));
  auto session = create_qr_login();
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->key, "8587cf8106a0b863c46d6bab913537f6");
  EXPECT_EQ(session->url,
            "https://passport.bilibili.com/h5-app/passport/login/scan?navhide=1&qrcode_key="
            "8587cf8106a0b863c46d6bab913537f6&from=");
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(session->image.starts_with(prefix));
  const Json json = to_json(*session);
  // The session's JSON has exactly three members; only key is compared by value here.
  EXPECT_EQ(json.size(), 3u);
  EXPECT_EQ(json["key"], session->key);

  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The generate request carries no query and no Cookie header.
  EXPECT_TRUE(requests[0].query.empty());
  EXPECT_FALSE(requests[0].header("Cookie"));
  EXPECT_EQ(requests[0].header("Accept").value_or(""), "*/*");
  // The browser-like User-Agent must name Chrome 124.0.
  EXPECT_NE(requests[0].header("User-Agent").value_or("").find("Chrome/124.0"), std::string::npos);
}

TEST_F(QrLogin, CreatedImageDecodesToTheUrl) {
  server_->on(kGenerate, json_reply(fakes::read_test_data("platform/qrcode_generate.json")));
  auto session = create_qr_login();
  ASSERT_TRUE(session);
  const std::string png = testing::png_of_data_url(session->image);
  // Checks that the payload is plain base64 of the PNG and that the scanned code is the session
  // URL byte for byte.
  const std::string png_text = session->image.substr(session->image.find(',') + 1);
  EXPECT_EQ(base64_encode(png), png_text);
  auto decoded = testing::decode_png(png);
  ASSERT_TRUE(decoded) << decoded.error();
  auto text = testing::scan_qr(*decoded);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, session->url);
}

struct CreateCase {
  const char* name;
  CannedReply reply;
  std::string error;  // expected message or prefix ending in "："
};

// A nonzero code reports its message, or the number when the message is empty. Missing, empty or
// mistyped data all give one fixed text. A non-JSON body gives a parse error whose details follow
// the colon.
TEST_F(QrLogin, CreateFailures) {
  const CreateCase cases[] = {
      {"code with empty message", json_reply(R"({"code":86000,"message":""})"),
       "生成二维码失败：86000"},
      {"code with message", json_reply(R"({"code":-3,"message":" busy "})"),
       "生成二维码失败： busy "},
      {"empty key", json_reply(R"({"code":0,"data":{"url":"https://x/","qrcode_key":""}})"),
       "B 站没有返回二维码地址。"},
      {"url not a string", json_reply(R"({"code":0,"data":{"url":1,"qrcode_key":"k"}})"),
       "B 站没有返回二维码地址。"},
      {"no data", json_reply(R"({"code":0})"), "B 站没有返回二维码地址。"},
      {"data array", json_reply(R"({"code":0,"data":[]})"), "B 站没有返回二维码地址。"},
      {"not JSON", json_reply("<html>502</html>", 502), "解析登录接口响应失败："},
  };
  // Routes are cleared so that each case sees only its own reply.
  for (const CreateCase& c : cases) {
    server_->clear_routes();
    server_->on(kGenerate, c.reply);
    auto session = create_qr_login();
    ASSERT_FALSE(session) << c.name;
    if (c.error.ends_with("：")) {
      EXPECT_TRUE(session.error().starts_with(c.error)) << c.name << ": " << session.error();
    } else {
      EXPECT_EQ(session.error(), c.error) << c.name;
    }
  }
}

TEST_F(QrLogin, CreateReadsAnyStatusAndCodeForms) {
  // A float or text code is no integer code: it counts as 0.
  server_->on(kGenerate,
              json_reply(R"({"code":"-1","data":{"url":"https://x/?a=1","qrcode_key":"k"}})", 500));
  auto session = create_qr_login();
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->key, "k");
  EXPECT_FALSE(session->image.empty());
}

TEST_F(QrLogin, UrlTooLongForAnyCodeStillGivesTheSession) {
  // The URL is 3011 bytes, past the 2331 that a version 40 code holds, so the image is empty while
  // create still succeeds.
  const std::string url = "https://x/?" + std::string(3000, 'q');
  server_->on(kGenerate, json_reply(state_reply({{"url", url}, {"qrcode_key", "k"}})));
  auto session = create_qr_login();
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->url, url);
  EXPECT_EQ(session->image, "");
}

struct PollCase {
  const char* name;
  CannedReply reply;
  std::string status;
  std::string message;
};

// Only state code 0 leads to a NAV lookup. State codes that are not integers become -1. A
// top-level code sent as text counts as 0, so the state inside data is still read.
TEST_F(QrLogin, PollStates) {
  const PollCase cases[] = {
      {"waiting", json_reply(fakes::read_test_data("platform/qrcode_poll_waiting.json")), "waiting",
       "等待扫码"},
      {"waiting with cookies",
       with_cookies(json_reply(fakes::read_test_data("platform/qrcode_poll_waiting.json")),
                    {"SESSDATA=s"}),
       "waiting", "等待扫码"},
      {"scanned", json_reply(fakes::read_test_data("platform/qrcode_poll_scanned.json")), "scanned",
       "已扫码，请在手机上确认"},
      {"expired", json_reply(fakes::read_test_data("platform/qrcode_poll_expired.json")), "expired",
       "二维码已过期，请刷新"},
      {"other state with message", json_reply(state_reply({{"code", 86001}, {"message", "x"}})),
       "error", "x"},
      {"other state without message", json_reply(state_reply({{"code", 86001}})), "error",
       "未知状态 86001"},
      {"no state code", json_reply(R"({"data":{}})"), "error", "未知状态 -1"},
      {"state as text", json_reply(state_reply({{"code", "86101"}})), "error", "未知状态 -1"},
      {"state as float", json_reply(state_reply({{"code", 86101.0}})), "error", "未知状态 -1"},
      {"data null", json_reply(R"({"code":0,"data":null})"), "error", "未知状态 -1"},
      {"top code as text counts 0", json_reply(R"({"code":"-400","data":{"code":86038}})"),
       "expired", "二维码已过期，请刷新"},
      {"confirmed without SESSDATA",
       with_cookies(json_reply(state_reply({{"code", 0}, {"url", "https://p/?sid=1"}})),
                    {"bili_jct=j"}),
       "error", "登录成功但没有拿到 SESSDATA，请重试"},
      {"confirmed, url not a URL", json_reply(state_reply({{"code", 0}, {"url", "::nope"}})),
       "error", "登录成功但没有拿到 SESSDATA，请重试"},
  };
  // Routes and requests are cleared per case, so the NAV check sees only this case's traffic.
  for (const PollCase& c : cases) {
    server_->clear_routes();
    server_->clear_requests();
    server_->on(kPoll, c.reply);
    auto result = poll_qr_login("key");
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->status, c.status) << c.name;
    EXPECT_EQ(result->message, c.message) << c.name;
    // A result that is not ok serialises to just message and status.
    EXPECT_EQ(dump_json(to_json(*result)),
              dump_json(Json{{"message", c.message}, {"status", c.status}}))
        << c.name;
    EXPECT_TRUE(server_->requests_to(kNav).empty()) << c.name << ": no user lookup";
  }
}

// Reuses CreateCase. A nonzero top-level code fails the poll with its message, or with its number
// when the message is empty. A body that is not JSON, including an empty one, fails with details
// after the colon.
TEST_F(QrLogin, PollFailures) {
  const CreateCase cases[] = {
      {"code with message", json_reply(R"({"code":-400,"message":"bad key"})"),
       "登录接口错误：bad key"},
      {"code without message", json_reply(R"({"code":-400,"message":""})"), "登录接口错误：-400"},
      {"html error page", json_reply("<html>412</html>", 412), "轮询登录状态失败："},
      {"empty body", json_reply(""), "轮询登录状态失败："},
  };
  for (const CreateCase& c : cases) {
    server_->clear_routes();
    server_->on(kPoll, c.reply);
    auto result = poll_qr_login("key");
    ASSERT_FALSE(result) << c.name;
    if (c.error.ends_with("：")) {
      EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST_F(QrLogin, BlankKeySendsNothingAndKeysGoAsGiven) {
  // Space, tab and U+3000 all count as blank, so the poll fails before sending anything.
  auto blank = poll_qr_login(" \t\u3000");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "缺少 qrcode_key。");
  EXPECT_TRUE(server_->requests().empty());

  server_->on(kPoll, json_reply(fakes::read_test_data("platform/qrcode_poll_waiting.json")));
  ASSERT_TRUE(poll_qr_login(" k+y "));
  const auto requests = server_->requests_to(kPoll);
  ASSERT_EQ(requests.size(), 1u);
  // The key reaches the server unchanged, with its spaces and plus sign, so it is not trimmed.
  EXPECT_EQ(requests[0].param("qrcode_key").value_or(""), " k+y ");
  EXPECT_FALSE(requests[0].header("Cookie"));
}

struct ConfirmedCase {
  const char* name;
  std::vector<std::string> set_cookies;
  std::string url;
  std::string cookie;
};

TEST_F(QrLogin, ConfirmedLoginCollectsCookiesAndLooksUpTheUser) {
  const ConfirmedCase cases[] = {
      {"only in the URL",
       {},
       "https://p/c?SESSDATA=u1&bili_jct=j&DedeUserID=7",
       "SESSDATA=u1; bili_jct=j; DedeUserID=7"},
      {"only in headers", {"SESSDATA=h1; Path=/", "sid=s; HttpOnly"}, "", "SESSDATA=h1; sid=s"},
      {"in both, header wins",
       {"SESSDATA=h2"},
       "https://p/c?SESSDATA=u2&DedeUserID=8",
       "SESSDATA=h2; DedeUserID=8"},
      {"twice, later header wins", {"SESSDATA=first", "SESSDATA=second"}, "", "SESSDATA=second"},
  };
  // The NAV route is registered once for all cases. Requests are cleared per case, so each case
  // must show exactly one NAV call.
  server_->on(kNav, json_reply(fakes::read_test_data("platform/nav_logged_in.json")));
  for (const ConfirmedCase& c : cases) {
    server_->clear_requests();
    server_->on(
        kPoll, with_cookies(json_reply(state_reply({{"code", 0}, {"url", c.url}})), c.set_cookies));
    auto result = poll_qr_login("key");
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->status, "ok") << c.name;
    EXPECT_EQ(result->message, "登录成功") << c.name;
    EXPECT_EQ(result->cookie, c.cookie) << c.name;
    EXPECT_TRUE(result->user.logged_in) << c.name;
    const auto nav = server_->requests_to(kNav);
    ASSERT_EQ(nav.size(), 1u) << c.name;
    // The NAV lookup carries the same cookie string that the result returns.
    EXPECT_EQ(nav[0].header("Cookie").value_or(""), c.cookie) << c.name;
    const Json json = to_json(*result);
    EXPECT_EQ(json["cookie"], c.cookie) << c.name;
    EXPECT_EQ(json["user"]["name"], "社会易姐QwQ") << c.name;
  }
}

TEST_F(QrLogin, SampleConfirmedReply) {
  server_->on(kPoll, json_reply(fakes::read_test_data("platform/qrcode_poll_ok_filled.json")));
  auto result = poll_qr_login("key");
  ASSERT_TRUE(result) << result.error();
  // The cookies come out in the fixed order SESSDATA, bili_jct, DedeUserID, DedeUserID__ckMd5,
  // whatever order the reply gives them in.
  EXPECT_EQ(result->cookie,
            "SESSDATA=0a1b2c3d,1677914609,4e5f6*91; bili_jct=0123456789abcdef0123456789abcdef; "
            "DedeUserID=12345678; DedeUserID__ckMd5=0123456789abcdef");
  // The nav route is not there: the lookup fails, the login still stands.
  EXPECT_EQ(result->status, "ok");
  EXPECT_FALSE(result->user.logged_in);
  EXPECT_EQ(to_json(*result)["user"], Json::object());
}

// No fixture here: the passport base points at a peer whose single hang-up action repeats for both
// calls, and ScopedEndpoints restores the defaults afterwards.
TEST(QrLoginPeer, ConnectionClosedWithoutReply) {
  auto peer = fakes::ScriptedPeer::start({fakes::hang_up()});
  ASSERT_TRUE(peer) << peer.error();
  Endpoints endpoints = default_endpoints();
  endpoints.passport_base = (*peer)->base_url();
  fakes::ScopedEndpoints scoped(endpoints);
  auto poll = poll_qr_login("key");
  ASSERT_FALSE(poll);
  // A poll that gets no reply fails with the poll-failure prefix, while create reports the same
  // hang-up under its own prefix.
  EXPECT_TRUE(poll.error().starts_with("轮询登录状态失败：")) << poll.error();
  auto created = create_qr_login();
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().starts_with("连不上 B 站登录接口：")) << created.error();
}

}  // namespace
}  // namespace lorvane::login
