/*
 * Tests transcribe_with_local_service against a loopback fake at /asr, which the URL variable
 * points to. The client posts the raw audio with a token header, reads a JSON reply and spreads
 * its text over the audio's duration. The tests pin which environment variables supply the URL and
 * token, and how errors are worded, cut and scrubbed of the token. They also check that proxy
 * variables are bypassed and that a redirect to another origin receives neither token nor audio.
 * Loops use SCOPED_TRACE and a per-iteration ScopedEnv, so settings revert between cases.
 */
#include "cloud_asr/local_service.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

using bilibili::Cue;

// The local service is played by a loopback fake at /asr; the audio is a
// small binary file in a temporary folder.
class LocalServiceTest : public ::testing::Test {
 protected:
  // Clears the ASR variables, then points LORVANE_STT_URL at the fake. The audio holds a NUL and a
  // CRLF, so its 22-byte length is explicit and the body comparison checks it byte for byte.
  LocalServiceTest() : cleared_(test_env::clear_asr_env()) {
    auto server = fakes::FakeServer::start();
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    env_.set("LORVANE_STT_URL", server_->url("/asr"));
    audio_ = std::string("ftyp\0\x01\x02\xFF audio bytes\r\n", 22);
    fakes::write_file(audio_path(), audio_);
  }

  std::filesystem::path audio_path() const { return dir_.path() / "audio.m4a"; }

  // Registers one POST reply at /asr with an explicit content type, so plain-text and HTML bodies
  // are served as they are.
  void answer(int status, std::string body, std::string type = "application/json") {
    fakes::CannedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(type);
    server_->on("/asr", std::move(reply), {}, "POST");
  }

  Result<Transcript> run(double duration) {
    return transcribe_with_local_service(
        audio_path(), duration, [this](const std::string& phase) { phases_.push_back(phase); },
        [this](double done, double total) { progress_.emplace_back(done, total); });
  }

  fakes::TempDir dir_;
  fakes::ScopedEnv cleared_;
  fakes::ScopedEnv env_;
  std::unique_ptr<fakes::FakeServer> server_;
  std::string audio_;
  std::vector<std::string> phases_;
  std::vector<std::pair<double, double>> progress_;
};

TEST_F(LocalServiceTest, PostsTheAudioAndSpreadsTheTextOverTheDuration) {
  // The reply's segments are ignored. Only the trimmed text is used, split into its two sentences,
  // each taking half of the 120 s: 0 to 60 and 60 to 120.
  answer(200, R"({"text":" 第一句。第二句。 ","segments":[{"start":100,"end":200,"text":"x"}]})");
  const auto result = run(120);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->language, "zh");
  EXPECT_EQ(result->cues, (std::vector<Cue>{{0, 60, "第一句。"}, {60, 120, "第二句。"}}));
  EXPECT_EQ(phases_, std::vector<std::string>{"正在用本地 SenseVoice 识别音频…"});
  EXPECT_EQ(progress_, (std::vector<std::pair<double, double>>{{120, 120}}));

  const auto requests = server_->requests_to("/asr");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("x-sundaro-token"), "");  // present, empty
  // The request body is the file's bytes unchanged, not a multipart form.
  EXPECT_EQ(requests[0].body, audio_);
}

TEST_F(LocalServiceTest, UnknownDurationSpreadsOverSixtySecondsWithoutProgress) {
  answer(200, R"({"text":"第一句。第二句。"})");
  // Duration 0 means unknown: the text is spread over a 60 s window, 0 to 30 and 30 to 60, and no
  // progress is reported.
  const auto result = run(0);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->cues, (std::vector<Cue>{{0, 30, "第一句。"}, {30, 60, "第二句。"}}));
  EXPECT_TRUE(progress_.empty());
}

struct TokenCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string expected;
};

TEST_F(LocalServiceTest, SendsTheTokenOfTheFirstSetVariable) {
  answer(200, R"({"text":"好"})");
  // LORVANE_STT_TOKEN wins. A blank one falls through to PELTHORN_STT_TOKEN, whose value is
  // trimmed, so " t2 " is sent as t2; with neither set, the header is empty.
  const TokenCase cases[] = {
      {"LORVANE first", {{"LORVANE_STT_TOKEN", "t1"}, {"PELTHORN_STT_TOKEN", "t2"}}, "t1"},
      {"PELTHORN when LORVANE is blank",
       {{"LORVANE_STT_TOKEN", " "}, {"PELTHORN_STT_TOKEN", " t2 "}},
       "t2"},
      {"none", {}, ""},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_requests();
    // Declared inside the loop, this ScopedEnv restores the token variables at the end of each
    // iteration.
    fakes::ScopedEnv env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    ASSERT_TRUE(run(10));
    const auto requests = server_->requests_to("/asr");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-sundaro-token"), c.expected);
  }
}

TEST_F(LocalServiceTest, UsesTheUrlAsGivenAndTheOlderVariable) {
  answer(200, R"({"text":"好"})");
  // With LORVANE_STT_URL removed, the older PELTHORN_STT_URL is used, and its query string reaches
  // the server unchanged.
  env_.set("LORVANE_STT_URL", std::nullopt);
  env_.set("PELTHORN_STT_URL", server_->url("/asr") + "?lang=zh");
  ASSERT_TRUE(run(10));
  const auto requests = server_->requests_to("/asr");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "lang=zh");
}

TEST_F(LocalServiceTest, IgnoresProxySettings) {
  answer(200, R"({"text":"好"})");
  fakes::ScopedEnv proxies;
  // Every proxy variable points at a loopback port and both no-proxy lists are removed. The
  // request still arriving at the fake shows the client connects directly.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    proxies.set(name, "http://127.0.0.1:9");
  }
  proxies.set("no_proxy", std::nullopt).set("NO_PROXY", std::nullopt);
  const auto result = run(10);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(server_->requests_to("/asr").size(), 1u);
}

struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::string content_type;
  std::string expected_message;  // empty: success
};

TEST_F(LocalServiceTest, ReplyRules) {
  // Status 400 and above fails even when the body carries text. A string error field is quoted as
  // it is, even when empty; any other error field leaves the body itself as the detail. Below 400,
  // as with 299, the text is used. Blank text (counting the ideographic space U+3000), missing or
  // non-string text, and JSON that is not an object all count as no text. A non-JSON body,
  // including an empty one, is unparseable.
  const ReplyCase cases[] = {
      {"error text of a JSON object", 500, R"({"error":"E"})", "application/json",
       "本地语音识别失败（HTTP 500）：E"},
      {"empty error text used as it is", 503, R"({"error":"","text":"x"})", "application/json",
       "本地语音识别失败（HTTP 503）："},
      {"error not a string: the body", 500, R"({"error":5})", "application/json",
       R"(本地语音识别失败（HTTP 500）：{"error":5})"},
      {"status 400 fails", 400, R"({"text":"好"})", "application/json",
       R"(本地语音识别失败（HTTP 400）：{"text":"好"})"},
      {"status below 400 succeeds", 299, R"({"text":"好"})", "application/json", ""},
      {"blank text", 200, R"({"text":" \u3000 "})", "application/json",
       "本地语音识别没有返回文字。"},
      {"no text", 200, R"({"segments":[]})", "application/json", "本地语音识别没有返回文字。"},
      {"text not a string", 200, R"({"text":["a"]})", "application/json",
       "本地语音识别没有返回文字。"},
      {"JSON that is no object", 200, R"(["text"])", "application/json",
       "本地语音识别没有返回文字。"},
      {"not JSON", 200, "recognised: hello", "text/plain", "本地语音识别返回了无法解析的内容。"},
      {"empty body", 200, "", "text/plain", "本地语音识别返回了无法解析的内容。"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.status, c.body, c.content_type);
    const auto result = run(10);
    if (c.expected_message.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected_message);
    }
  }
}

TEST_F(LocalServiceTest, ErrorPageIsCutAtTwoHundredCharacters) {
  std::string page = "<p>";
  // Each of these characters takes three bytes in UTF-8, so the cut must count whole characters
  // rather than bytes.
  for (int i = 0; i < 100; ++i) page += "错误";  // 3 + 200 characters
  answer(502, page, "text/html");
  const auto result = run(10);
  ASSERT_FALSE(result);
  std::string expected_detail = "<p>";
  for (int i = 0; i < 98; ++i) expected_detail += "错误";
  expected_detail += "错";  // 3 + 197 = 200 characters
  EXPECT_EQ(result.error(), "本地语音识别失败（HTTP 502）：" + expected_detail);
}

// A service that echoes the token it was sent: the message shows "***" in
// its place, also where the echo straddles the cut of a long error page.
TEST_F(LocalServiceTest, AnEchoedTokenIsRemovedFromTheMessage) {
  const std::string token = "tok-5e3cr3t";
  // The token is set with spaces around it; the trimmed value is what is sent and echoed back.
  env_.set("LORVANE_STT_TOKEN", " " + token + " ");
  const std::string filler(195, 'x');
  struct EchoCase {
    const char* name;
    int status;
    std::string body_before, body_after;  // around the echoed token
    std::string type;
    std::string expected;
  };
  // In the last case, 195 filler characters plus the echoed token exceed 200. The expected filler
  // followed by *** shows the token is replaced before the cut, since cutting first would leave a
  // piece of it behind.
  const EchoCase cases[] = {
      {"in the error text", 401, R"({"error":"bad token )", R"( for /asr"})", "application/json",
       "本地语音识别失败（HTTP 401）：bad token *** for /asr"},
      {"twice in a page", 500, "token=", " again " + token, "text/plain",
       "本地语音识别失败（HTTP 500）：token=*** again ***"},
      {"across the cut of a long page", 502, filler, "", "text/html",
       "本地语音识别失败（HTTP 502）：" + filler + "***"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_->on_handler(
        "/asr",
        [&c](const fakes::RecordedRequest& request) {
          fakes::CannedReply reply;
          reply.status = c.status;
          reply.body =
              c.body_before + request.header("x-sundaro-token").value_or("") + c.body_after;
          reply.content_type = c.type;
          return reply;
        },
        "POST");
    const auto result = run(10);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    // No fragment of the token may appear anywhere in the message.
    EXPECT_EQ(result.error().find("5e3c"), std::string::npos) << result.error();
  }
}

TEST_F(LocalServiceTest, InvalidUtf8InAnErrorPageIsReplaced) {
  // The invalid byte 0xFF in the page is replaced by U+FFFD in the message.
  answer(500, "bad \xFF byte", "text/plain");
  const auto result = run(10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "本地语音识别失败（HTTP 500）：bad \uFFFD byte");
}

TEST_F(LocalServiceTest, NoEndpointFailsBeforeAnythingElse) {
  // A URL of only spaces counts as unset. The call fails before reporting any phase or sending any
  // request.
  env_.set("LORVANE_STT_URL", "  ");
  const auto result = run(10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "没有 Tamsk 语音端点：请在 Tamsk 插件里启用本地语音识别。");
  EXPECT_TRUE(phases_.empty());
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(LocalServiceTest, MissingAudioFile) {
  // A missing file fails only after the phase is reported, with the system's error text, and still
  // sends nothing.
  std::filesystem::remove(audio_path());
  const auto result = run(10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "读取本地音频文件失败：No such file or directory");
  EXPECT_EQ(phases_.size(), 1u);
  EXPECT_TRUE(server_->requests().empty());
}

// Checks the wrapping of the connect-failure message without depending on the transport detail
// inside it.
bool is_connect_failure(const std::string& message) {
  return message.starts_with("连不上 Tamsk 语音接口（") && message.ends_with("）。");
}

TEST_F(LocalServiceTest, RequestsThatCannotBeSent) {
  std::string closed_url;
  {
    auto closed = fakes::FakeServer::start();
    ASSERT_TRUE(closed);
    closed_url = (*closed)->url("/asr");
  }
  struct SendCase {
    const char* name;
    std::string url;
    std::optional<std::string> token;
  };
  const SendCase cases[] = {
      {"nothing listening", closed_url, std::nullopt},
      {"not a URL", "not a url at all", std::nullopt},
      {"token the client rejects", server_->url("/asr"), "sec\nret"},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::ScopedEnv env;
    // Setting std::nullopt leaves the token unset, so the first two cases send no token. A token
    // containing a newline is refused by the client and must not leak into the message.
    env.set("LORVANE_STT_URL", c.url).set("LORVANE_STT_TOKEN", c.token);
    const auto result = run(10);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is_connect_failure(result.error())) << result.error();
    EXPECT_EQ(result.error().find("sec\nret"), std::string::npos) << "the token must not show";
  }
  // None of the three cases ever reaches the running fake.
  EXPECT_TRUE(server_->requests().empty());
}

// The token and the audio stay with the configured service: a redirect to
// another origin gets neither (the fake answers as localhost too).
TEST_F(LocalServiceTest, RedirectToAnotherOriginGetsNeitherTokenNorAudio) {
  env_.set("LORVANE_STT_TOKEN", "secret-token");
  // /elsewhere answers both POST and the route registered without a method, so only the client's
  // redirect handling decides what arrives.
  server_->on("/elsewhere", fakes::json_reply(R"({"text":"好"})"), {}, "POST");
  server_->on("/elsewhere", fakes::json_reply(R"({"text":"好"})"));
  struct Case {
    const char* name;
    int status;
    bool fails;
  };
  const Case cases[] = {{"307 keeps the upload", 307, true},
                        {"308 keeps the upload", 308, true},
                        {"303 drops the upload", 303, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_requests();
    // The target names the host localhost, a different origin from the configured URL, even though
    // the same fake answers it.
    server_->on("/asr", fakes::redirect_reply(server_->url("/elsewhere", "localhost"), c.status),
                {}, "POST");
    const auto result = run(10);
    EXPECT_EQ(result.has_value(), !c.fails);
    // 307 and 308 would resend the upload, so the client stops with a connect failure and nothing
    // reaches /elsewhere. 303 turns the call into a request with no body, which arrives without
    // the token and succeeds on the reply it gets.
    if (c.fails) {
      EXPECT_TRUE(is_connect_failure(result.error())) << result.error();
      EXPECT_TRUE(server_->requests_to("/elsewhere").empty());
      continue;
    }
    const auto seen = server_->requests_to("/elsewhere");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("x-sundaro-token"), std::nullopt);
    EXPECT_EQ(seen[0].body, "");
  }
}

TEST_F(LocalServiceTest, EmptyCallbacksAreNotCalled) {
  answer(200, R"({"text":"好"})");
  // Empty std::function callbacks are skipped, not called. Duration 5 gives the single cue 0 to 5.
  const auto result = transcribe_with_local_service(audio_path(), 5, {}, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->cues, (std::vector<Cue>{{0, 5, "好"}}));
}

}  // namespace
}  // namespace lorvane::cloud_asr
