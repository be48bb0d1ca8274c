/*
 * Tests the search requests against fake platform servers: how refusals are retried and when
 * author search falls back from the typed path to the combined path, how failures and odd replies
 * become messages or empty lists, and how an oversized reply is rejected. SearchRetry routes
 * canned replies by API path and captures pauses through the Pause callback instead of sleeping.
 * SearchPeer points the endpoints at a scripted socket peer, so it can also cover dropped
 * connections. Expected messages are compared in full, or only as a prefix where the message ends
 * with detail.
 */
#include "search/search_request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bilibili/api_paths.hpp"
#include "bilibili/client.hpp"
#include "common/endpoints.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/scripted_peer.hpp"
#include "search/search.hpp"

namespace lorvane::search {
namespace {

using fakes::CannedReply;
using fakes::json_reply;
using std::chrono::milliseconds;

// The full message for a final HTTP 412 refusal; several cases expect it exactly.
constexpr char kBlocked[] = "搜索触发了 B 站风控（HTTP 412）。";
// Minimal combined-path reply: one video group whose first hit has bvid "BV1", read back as id 1.
constexpr char kVideoReply[] =
    R"({"code":0,"data":{"result":[{"result_type":"video","data":[{"bvid":"BV1"}]}]}})";
// Author hits on the combined path sit in a bili_user group (mid 7); on the typed path they sit
// directly in result (mid 9), so the id shows which path answered.
constexpr char kUserAllReply[] =
    R"({"code":0,"data":{"result":[{"result_type":"bili_user","data":[{"mid":7}]}]}})";
constexpr char kUserTypeReply[] = R"({"code":0,"data":{"result":[{"mid":9}]}})";

// A refusal as the platform sends it: status 412 with an HTML body, not JSON.
CannedReply refused() {
  CannedReply reply;
  reply.status = 412;
  reply.content_type = "text/html";
  reply.body = "<html><body>412 Precondition Failed</body></html>";
  return reply;
}

enum class Kind { Videos, Authors };

// Replies per path, then what the search did: requests per path, pauses, result.
struct RetryCase {
  const char* name;
  Kind kind;
  std::vector<CannedReply> all;   // combined path
  std::vector<CannedReply> type;  // typed path
  std::size_t all_requests;
  std::size_t type_requests;
  std::size_t pauses;
  std::string error;       // empty: success
  std::uint64_t first_id;  // bvid number or mid of the first hit
};

// Uses the routed fake server from PlatformFixture; pauses_ collects every pause the search asks
// for, in order.
class SearchRetry : public fakes::PlatformFixture {
 protected:
  // The search's outcome: the error, or "" and the first hit's id in `first_id`.
  std::string run(Kind kind, std::uint64_t& first_id) {
    // The callback records the pause instead of waiting, so retry cases run without delay.
    const Pause record = [this](milliseconds pause) { pauses_.push_back(pause); };
    first_id = 0;
    if (kind == Kind::Videos) {
      auto hits = search_videos("kw", 5, record);
      if (!hits) return hits.error();
      // substr(2) drops the "BV" prefix, so "BV1" gives first_id 1; first_id stays 0 when there is
      // an error or no hits.
      if (!hits->empty()) first_id = std::stoull(hits->front().bvid.substr(2));
      return "";
    }
    auto hits = search_authors("kw", 5, record);
    if (!hits) return hits.error();
    if (!hits->empty()) first_id = hits->front().mid;
    return "";
  }
  std::vector<milliseconds> pauses_;
};

TEST_F(SearchRetry, RepeatsOnlyRefusalsWithinTheLimits) {
  const std::string busy = "搜索请求状态异常：";
  // Worked from the rows: videos use only the combined path, with at most two attempts and one
  // pause. Authors try the typed path up to three times with two pauses; after a third refusal
  // they try the combined path up to twice, for one more pause. So "fallback 412 then reply" shows
  // 3 typed and 2 combined requests and 3 pauses. Only 412 is repeated; 503 and API codes end the
  // search at once, and only a typed refusal leads to the fallback.
  const RetryCase cases[] = {
      {"video: 412 then reply",
       Kind::Videos,
       {refused(), json_reply(kVideoReply)},
       {},
       2,
       0,
       1,
       "",
       1},
      {"video: 412 twice", Kind::Videos, {refused(), refused()}, {}, 2, 0, 1, kBlocked, 0},
      {"video: 503 once",
       Kind::Videos,
       {json_reply("<html>busy</html>", 503)},
       {},
       1,
       0,
       0,
       busy,
       0},
      {"video: -352 not repeated",
       Kind::Videos,
       {json_reply(R"({"code":-352})")},
       {},
       1,
       0,
       0,
       "搜索被风控拦截（-352）。稍后重试，或降低请求频率。",
       0},
      {"author: typed reply", Kind::Authors, {}, {json_reply(kUserTypeReply)}, 0, 1, 0, "", 9},
      {"author: 412, 412, reply",
       Kind::Authors,
       {},
       {refused(), refused(), json_reply(kUserTypeReply)},
       0,
       3,
       2,
       "",
       9},
      {"author: fallback succeeds",
       Kind::Authors,
       {json_reply(kUserAllReply)},
       {refused(), refused(), refused()},
       1,
       3,
       2,
       "",
       7},
      {"author: fallback 412 then reply",
       Kind::Authors,
       {refused(), json_reply(kUserAllReply)},
       {refused()},
       2,
       3,
       3,
       "",
       7},
      {"author: fallback refused too",
       Kind::Authors,
       {refused()},
       {refused()},
       2,
       3,
       3,
       kBlocked,
       0},
      {"author: fallback's own message wins",
       Kind::Authors,
       {json_reply(R"({"code":-101})")},
       {refused()},
       1,
       3,
       2,
       "搜索接口现在要求登录（-101）。这个接口的匿名访问可能已被关闭。",
       0},
      {"author: -352 no fallback",
       Kind::Authors,
       {},
       {json_reply(R"({"code":-352})")},
       0,
       1,
       0,
       "搜索被风控拦截（-352）。稍后重试，或降低请求频率。",
       0},
      {"author: 503 no fallback", Kind::Authors, {}, {json_reply("oops", 503)}, 0, 1, 0, busy, 0},
  };
  for (const RetryCase& c : cases) {
    // Routes, recorded requests and pauses are reset per case so that no count carries over from
    // an earlier row.
    server_->clear_routes();
    server_->clear_requests();
    pauses_.clear();
    if (!c.all.empty()) server_->on_sequence(std::string(bilibili::api::SEARCH_ALL), c.all);
    if (!c.type.empty()) server_->on_sequence(std::string(bilibili::api::SEARCH_TYPE), c.type);
    std::uint64_t first_id = 0;
    const std::string error = run(c.kind, first_id);
    EXPECT_EQ(server_->requests_to(bilibili::api::SEARCH_ALL).size(), c.all_requests) << c.name;
    EXPECT_EQ(server_->requests_to(bilibili::api::SEARCH_TYPE).size(), c.type_requests) << c.name;
    EXPECT_EQ(pauses_.size(), c.pauses) << c.name;
    // Every recorded pause must equal RETRY_PAUSE; the count check above covers where pauses
    // happen.
    for (milliseconds pause : pauses_) EXPECT_EQ(pause, RETRY_PAUSE) << c.name;
    // A prefix match lets rows such as busy name only the start of a message that goes on with
    // detail; the next check makes an empty expectation demand success.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
    EXPECT_EQ(error.empty(), c.error.empty()) << c.name << ": " << error;
    EXPECT_EQ(first_id, c.first_id) << c.name;
  }
}

TEST_F(SearchRetry, StatusMessageNamesTheStatus) {
  server_->on(std::string(bilibili::api::SEARCH_ALL), json_reply("<html>busy</html>", 503));
  auto hits = search_videos("kw", 5, [](milliseconds) {});
  ASSERT_FALSE(hits);
  EXPECT_NE(hits.error().find("503"), std::string::npos) << hits.error();
}

// Uses the real default pause. Two attempts with one pause take at least 1000 ms; the upper bound
// fails if the search also paused after its last attempt.
TEST_F(SearchRetry, RealPauseIsOneSecondBetweenAttempts) {
  server_->on(std::string(bilibili::api::SEARCH_ALL), refused());
  const auto start = std::chrono::steady_clock::now();
  auto hits = search_videos("kw", 5);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), kBlocked);
  EXPECT_EQ(server_->requests().size(), 2u);
  EXPECT_GE(elapsed, milliseconds(1000));
  EXPECT_LT(elapsed, milliseconds(1900));  // one pause, none after the last attempt
}

// Peers that play the platform badly, in front of a real socket.
class SearchPeer : public ::testing::Test {
 protected:
  // Each test starts its own peer and swaps both bases for the peer's URL; the ScopedEndpoints
  // object is held in a member so the swap lasts until the fixture is destroyed.
  void start(std::vector<fakes::PeerAction> script) {
    auto peer = fakes::ScriptedPeer::start(std::move(script));
    ASSERT_TRUE(peer) << peer.error();
    peer_ = std::move(*peer);
    Endpoints endpoints = default_endpoints();
    endpoints.api_base = peer_->base_url();
    endpoints.web_base = peer_->base_url();
    scoped_.emplace(endpoints);
  }
  std::unique_ptr<fakes::ScriptedPeer> peer_;
  std::optional<fakes::ScopedEndpoints> scoped_;
};

TEST_F(SearchPeer, ClosedConnectionAfterRefusalEndsAtOnce) {
  // The typed path is refused once, then the connection closes on the second attempt.
  start({fakes::peer_reply(412, "<html>412</html>"), fakes::hang_up()});
  int pauses = 0;
  auto hits = search_authors("kw", 5, [&](milliseconds) { ++pauses; });
  ASSERT_FALSE(hits);
  EXPECT_TRUE(hits.error().starts_with("搜索请求失败：")) << hits.error();
  EXPECT_EQ(pauses, 1);
  // A transport failure ends the search even in the middle of retries, with a request-failure
  // message rather than the refusal message.
  EXPECT_EQ(peer_->requests().size(), 2u);  // no third attempt, no fallback
}

TEST_F(SearchPeer, ClosedConnectionOnFirstRequest) {
  start({fakes::hang_up()});
  // The callback fails the test if it is called, since a transport failure on the first attempt
  // must not be retried.
  auto hits = search_videos("kw", 5, [](milliseconds) { FAIL() << "no pause expected"; });
  ASSERT_FALSE(hits);
  EXPECT_TRUE(hits.error().starts_with("搜索请求失败：")) << hits.error();
  EXPECT_EQ(peer_->requests().size(), 1u);
}

struct ReplyCase {
  const char* name;
  CannedReply reply;
  std::string error;  // expected prefix; empty: an empty list
};

TEST_F(SearchRetry, BadRepliesGiveMessagesOrEmptyLists) {
  const std::string unreadable = "解析搜索结果失败：";
  // Replies that are not JSON fail with a parse message. Codes are read leniently, as text or as
  // float. Well-formed JSON whose parts have the wrong shape gives an empty list rather than an
  // error, and the first video group decides, even when a later one has hits.
  const ReplyCase cases[] = {
      {"html page with 200", json_reply("<html>hi</html>"), unreadable},
      {"empty body", json_reply(""), unreadable},
      {"code as text -101", json_reply(R"({"code":"-101"})"),
       "搜索接口现在要求登录（-101）。这个接口的匿名访问可能已被关闭。"},
      {"code as float", json_reply(R"({"code":-352.0})"),
       "搜索被风控拦截（-352）。稍后重试，或降低请求频率。"},
      {"other code, blank message", json_reply(R"({"code":12345,"message":"  "})"),
       "搜索失败 code=12345: 未知错误"},
      {"other code, message kept with blanks", json_reply(R"({"code":7,"message":" no "})"),
       "搜索失败 code=7:  no "},
      {"code 0 without data", json_reply(R"({"code":0})"), ""},
      {"data null", json_reply(R"({"code":0,"data":null})"), ""},
      {"data array", json_reply(R"({"code":0,"data":[1,2]})"), ""},
      {"result not an array", json_reply(R"({"code":0,"data":{"result":{"a":1}}})"), ""},
      {"groups of wrong types", json_reply(R"({"code":0,"data":{"result":[1,"x",null]}})"), ""},
      {"first video group not an array",
       json_reply(R"({"code":0,"data":{"result":[{"result_type":"video","data":{}},
          {"result_type":"video","data":[{"bvid":"BV1"}]}]}})"),
       ""},
      {"reply is an array", json_reply("[1]"), ""},
  };
  for (const ReplyCase& c : cases) {
    server_->clear_routes();
    server_->on(std::string(bilibili::api::SEARCH_ALL), c.reply);
    auto hits = search_videos("kw", 5, [](milliseconds) {});
    if (c.error.empty()) {
      ASSERT_TRUE(hits) << c.name << ": " << hits.error();
      EXPECT_TRUE(hits->empty()) << c.name;
    } else {
      ASSERT_FALSE(hits) << c.name;
      EXPECT_TRUE(hits.error().starts_with(c.error)) << c.name << ": " << hits.error();
      // Messages ending in a full-width colon are prefixes followed by detail; any other expected
      // message must match in full.
      if (!c.error.ends_with("：")) {
        EXPECT_EQ(hits.error(), c.error) << c.name;
      }
    }
  }
}

TEST_F(SearchRetry, ReplyLongerThanTheCapIsUnreadable) {
  // The padding alone is kMaxApiReplyBytes long, so the body is valid JSON yet over the cap, and
  // it must fail as unreadable rather than be parsed.
  std::string body = R"({"code":0,"data":{"pad":")";
  body.append(bilibili::kMaxApiReplyBytes, 'x');
  body += R"("}})";
  server_->on(std::string(bilibili::api::SEARCH_ALL), json_reply(std::move(body)));
  auto hits = search_videos("kw", 5, [](milliseconds) {});
  ASSERT_FALSE(hits);
  EXPECT_TRUE(hits.error().starts_with("解析搜索结果失败：")) << hits.error();
}

}  // namespace
}  // namespace lorvane::search
