/*
 * Tests the OpenAI-style transcription client in three parts: how the API base is chosen from the
 * request, the environment and a default; how a message is read from an error object; and whole
 * calls to transcribe_with_openai against a loopback fake at /v1/audio/transcriptions. A call
 * uploads a multipart form and turns the verbose JSON reply into a Transcript. The tables pin the
 * cues or message each reply shape produces and show that calls are not retried.
 */
#include "cloud_asr/openai.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

using bilibili::Cue;

TEST(OpenAiBase, RequestThenEnvironmentThenDefaultWithoutTrailingSlashes) {
  struct Case {
    const char* name;
    std::optional<std::string> request;
    std::optional<std::string> lorvane;
    std::optional<std::string> pelthorn;
    std::string expected;
  };
  // Precedence is a non-blank request value, then LORVANE_ASR_BASE, then PELTHORN_ASR_BASE, then
  // the default. Values are trimmed, including the ideographic space, and trailing slashes are
  // stripped. Blank values are skipped, but /// is not blank, so it strips down to an empty base.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "https://api.openai.com/v1"},
      {"blank request", "  \u3000", std::nullopt, std::nullopt, "https://api.openai.com/v1"},
      {"request trimmed, slashes removed", " http://a.test/v1// ", std::nullopt, std::nullopt,
       "http://a.test/v1"},
      {"request wins over the variable", "http://a.test", "http://b.test", std::nullopt,
       "http://a.test"},
      {"variable", std::nullopt, " http://b.test/ ", "http://c.test", "http://b.test"},
      {"older variable", "", "  ", "http://c.test///", "http://c.test"},
      {"only slashes", "///", std::nullopt, std::nullopt, ""},
  };
  auto cleared = test_env::clear_asr_env();
  // Endpoints are reset to their defaults, so the default base is the one the cases compare
  // against.
  fakes::ScopedEndpoints endpoints(default_endpoints());
  for (const Case& c : cases) {
    fakes::ScopedEnv env;
    env.set("LORVANE_ASR_BASE", c.lorvane).set("PELTHORN_ASR_BASE", c.pelthorn);
    EXPECT_EQ(openai_base(c.request), c.expected) << c.name;
  }
}

TEST(OpenAiErrorMessage, OnlyATextMessageOfAnErrorObject) {
  // Only a string message inside an error object counts, even an empty one. A numeric message, a
  // string error or a non-object yields nothing.
  EXPECT_EQ(api_error_message(Json::parse(R"({"error":{"message":"bad key"}})")), "bad key");
  EXPECT_EQ(api_error_message(Json::parse(R"({"error":{"message":""}})")), "");
  EXPECT_FALSE(api_error_message(Json::parse(R"({"error":{"message":5}})")));
  EXPECT_FALSE(api_error_message(Json::parse(R"({"error":"bad key"})")));
  EXPECT_FALSE(api_error_message(Json::parse(R"([])")));
}

class OpenAiTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/v1/audio/transcriptions";

  OpenAiTest() : cleared_(test_env::clear_asr_env()) {
    auto server = fakes::FakeServer::start();
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    // The audio holds a NUL, a CRLF and a dash run that resemble form syntax, so the exact body
    // comparison shows the file is placed in the form unchanged.
    audio_ = std::string("ftyp\0\x01\x02\xFF\r\n--audio--", 17);
    fakes::write_file(audio_path(), audio_);
  }

  std::filesystem::path audio_path() const { return dir_.path() / "audio.m4a"; }
  std::string base() const { return server_->url("/v1"); }

  void answer(fakes::CannedReply reply) { server_->on(kPath, std::move(reply), {}, "POST"); }
  void answer(std::string body, int status = 200) {
    answer(fakes::json_reply(std::move(body), status));
  }

  // An empty path means the fixture's audio and no api_base means the fake's /v1, so a test can
  // aim at a missing file or another base.
  Result<Transcript> run(double duration, std::optional<std::string> api_base = std::nullopt,
                         std::filesystem::path path = {}) {
    return transcribe_with_openai(
        path.empty() ? audio_path() : path, duration, "sk-test", api_base.value_or(base()),
        "whisper-1", [this](const std::string& phase) { phases_.push_back(phase); },
        [this](double done, double total) { progress_.emplace_back(done, total); });
  }

  fakes::TempDir dir_;
  fakes::ScopedEnv cleared_;
  std::unique_ptr<fakes::FakeServer> server_;
  std::string audio_;
  std::vector<std::string> phases_;
  std::vector<std::pair<double, double>> progress_;
};

TEST_F(OpenAiTest, UploadsTheFileModelAndFormatInOrder) {
  answer(fakes::read_test_data("speech/openai_verbose.json"));
  // A trailing // on the base must still reach /v1/audio/transcriptions.
  const auto result = run(95, base() + "//");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->language, "english");
  ASSERT_EQ(result->cues.size(), 1u);
  EXPECT_EQ(phases_, std::vector<std::string>{"正在上传音频到转写接口…"});
  EXPECT_EQ(progress_, (std::vector<std::pair<double, double>>{{95, 95}}));

  const auto requests = server_->requests_to(kPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
  const std::string type = request.header("Content-Type").value_or("");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  // The boundary is read from the Content-Type header so the exact body can be rebuilt. The parts
  // come in order: the file named audio.m4a as audio/mp4, then model, then response_format set to
  // verbose_json, then the closing boundary.
  const std::string boundary = "--" + type.substr(type.find('=') + 1);
  const std::string expected =
      boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.m4a\"\r\n"
      "Content-Type: audio/mp4\r\n\r\n" +
      audio_ + "\r\n" + boundary +
      "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n" + boundary +
      "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\nverbose_json\r\n" +
      boundary + "--\r\n";
  EXPECT_EQ(request.body, expected);
}

TEST_F(OpenAiTest, ReplyFormsGiveCuesOrTheirMessages) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    double duration;
    std::variant<std::string, Transcript> expected;
  };
  const std::string page = "<html>" + std::string(300, 'h') + "</html>";
  // A cue's end comes from the reply's duration, else the call's, else 1 s: 12.5 beats 30, and 0
  // or a string in the reply falls back to 30. Segments are clamped to the reply duration 20, so
  // 10 to 30 becomes 10 to 20, and a start of 50 with no end becomes 20 to 20.1. Language is kept
  // untrimmed, and blank or non-string values become zh. Non-empty segments without usable text
  // fail even when top-level text exists.
  const std::vector<Case> cases = {
      {"empty segments, text with blanks", 200,
       R"({"segments":[],"text":"  一句话。 ","duration":12.5})", 30,
       Transcript{"zh", {{0, 12.5, "一句话。"}}}},
      {"text only, no durations anywhere", 200, R"({"text":"一句话"})", 0,
       Transcript{"zh", {{0, 1, "一句话"}}}},
      {"reply duration 0 uses the part's", 200, R"({"text":"一句话","duration":0})", 30,
       Transcript{"zh", {{0, 30, "一句话"}}}},
      {"duration as text is not a number", 200, R"({"text":"一句话","duration":"12"})", 30,
       Transcript{"zh", {{0, 30, "一句话"}}}},
      {"segments limited by the reply duration", 200,
       R"({"duration":20,"language":"zh","segments":[{"start":10,"end":30,"text":"甲"},{"start":50,"text":"乙"}]})",
       100, Transcript{"zh", {{10, 20, "甲"}, {20, 20.1, "乙"}}}},
      {"language as sent, untrimmed", 200, R"({"text":"x","language":" en "})", 5,
       Transcript{" en ", {{0, 5, "x"}}}},
      {"blank language", 200, R"({"text":"x","language":"  "})", 5,
       Transcript{"zh", {{0, 5, "x"}}}},
      {"language no text", 200, R"({"text":"x","language":7})", 5, Transcript{"zh", {{0, 5, "x"}}}},
      {"segments without usable text, text present", 200,
       R"({"segments":[{"start":0,"end":1},{"text":" "}],"text":"全文"})", 5,
       "转写接口没有返回文字。"},
      {"no text at all", 200, R"({"segments":[]})", 5, "转写接口没有返回文字。"},
      {"text not a string", 200, R"({"text":["a"]})", 5, "转写接口没有返回文字。"},
      {"empty object", 200, "{}", 5, "转写接口没有返回文字。"},
      {"array", 200, "[]", 5, "转写接口返回格式不对。"},
      {"not JSON", 200, "text, not JSON", 5, "转写接口返回了无法解析的内容。"},
      {"HTML 500", 500, page, 5, "转写接口错误（HTTP 500）：" + page.substr(0, 200)},
      {"JSON error message", 401, R"({"error":{"message":"Incorrect API key provided"}})", 5,
       "转写接口错误（HTTP 401）：Incorrect API key provided"},
      {"JSON error without text", 429, R"({"error":{"code":429}})", 5,
       R"(转写接口错误（HTTP 429）：{"error":{"code":429}})"},
  };
  // Routes are cleared per case but recorded requests accumulate, which the final count relies on.
  for (const Case& c : cases) {
    server_->clear_routes();
    answer(c.body, c.status);
    const auto result = run(c.duration);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *message) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, std::get<Transcript>(c.expected)) << c.name;
    }
  }
  EXPECT_EQ(server_->requests_to(kPath).size(), cases.size());  // never retried
}

TEST_F(OpenAiTest, ZeroDurationMakesNoProgressCall) {
  answer(R"({"text":"x"})");
  // Duration 0 skips the progress callback.
  ASSERT_TRUE(run(0));
  EXPECT_TRUE(progress_.empty());
}

TEST_F(OpenAiTest, AMissingFileFailsBeforeAnyConnection) {
  // The missing file fails with the read error before the base given here is ever contacted. A
  // folder passed as the path fails the read too.
  const auto result = run(5, "http://127.0.0.1:1", dir_.path() / "missing.m4a");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "读取音频文件失败：No such file or directory");
  const auto folder = run(5, std::nullopt, dir_.path());
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("读取音频文件失败：")) << folder.error();
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(OpenAiTest, TransportFailuresGiveTheirMessages) {
  // A dropped connection and an unparseable URL both give the connect-failure message; a body cut
  // after 4 bytes gives the read-failure message.
  answer(fakes::closed_reply());
  auto result = run(5);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("连不上转写接口（")) << result.error();

  server_->clear_routes();
  answer(fakes::cut_short_reply(R"({"text":"一句话"})", 4));
  result = run(5);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("读取转写接口响应失败：")) << result.error();

  result = run(5, "not a url");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("连不上转写接口（")) << result.error();
}

}  // namespace
}  // namespace lorvane::cloud_asr
