/*
 * Tests the Gemini transcription client in two layers. The first covers the pure helpers that
 * build the request body, compute retry waits and dig the answer out of a reply. The second makes
 * whole calls to transcribe_with_gemini against a loopback FakeServer, which ScopedEndpoints
 * points the client at. The fixture swaps the sleep hook for a recorder, so retry waits are
 * checked as values without real delays, and it collects every phase message and progress pair the
 * call reports. Table-driven tests reset routes, requests or waits before each case, because one
 * fixture instance serves the whole table.
 */
#include "cloud_asr/gemini.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "common/base64.hpp"
#include "common/text.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

using bilibili::Cue;
using std::chrono::milliseconds;

// A reply whose answer text is `answer`.
std::string answer_reply(std::string_view answer, std::string_view finish = "STOP") {
  // Builds the reply shape the client reads: the answer is the text of the first part of the first
  // candidate. finish lets a case end with a reason other than STOP. json_quote escapes the
  // answer, so fenced or cut-off JSON can be passed in as plain text.
  return R"({"candidates":[{"content":{"parts":[{"text":)" + json_quote(answer) +
         R"(}],"role":"model"},"finishReason":")" + std::string(finish) + R"("}]})";
}

// Canned error reply for the retry cases. The Retry-After header is added only when a value is
// given, so busy(429) exercises the attempt's plain base wait.
fakes::CannedReply busy(int status, std::optional<std::string> retry_after = std::nullopt,
                        std::string body = R"({"error":{"message":"busy"}})") {
  fakes::CannedReply reply = fakes::json_reply(std::move(body), status);
  if (retry_after) reply.headers.push_back({"Retry-After", *retry_after});
  return reply;
}

// --- Request body and pure steps ---------------------------------------------

TEST(GeminiRequest, PromptsHaveTheirFixedLengths) {
  // Pins the scalar counts of both prompts, so any edit to their wording fails here first. The
  // user prompt must also carry no trailing newline.
  EXPECT_EQ(count_scalars(GEMINI_SYSTEM_PROMPT), 49u);
  EXPECT_EQ(count_scalars(GEMINI_USER_PROMPT), 214u);
  EXPECT_FALSE(GEMINI_USER_PROMPT.ends_with("\n"));
}

// The expected body is compact, with keys sorted at every level, which is why contents comes
// before generationConfig and data before mimeType. The four audio bytes include 0xFF, so the
// base64 text YWJj/w== shows raw bytes are encoded, not text.
TEST(GeminiRequest, BodyIsCompactWithSortedKeysAndTheAudioSplicedIn) {
  const std::string expected =
      R"({"contents":[{"parts":[{"text":)" + json_quote(GEMINI_USER_PROMPT) +
      R"(},{"inlineData":{"data":"YWJj/w==","mimeType":"audio/mp4"}}],"role":"user"}],)"
      R"("generationConfig":{"responseMimeType":"application/json","responseSchema":)"
      R"({"properties":{"segments":{"items":{"properties":{"end":{"type":"number"},)"
      R"("start":{"type":"number"},"text":{"type":"string"}},"required":["start","end","text"],)"
      R"("type":"object"},"type":"array"}},"required":["segments"],"type":"object"},)"
      R"("temperature":0.1},"systemInstruction":{"parts":[{"text":)" +
      json_quote(GEMINI_SYSTEM_PROMPT) + "}]}}";
  EXPECT_EQ(gemini_request_body(std::string("abc\xFF", 4)), expected);
}

TEST(GeminiRequest, BodyOfLargeAudioMatchesTheGenericDocument) {
  // 300001 bytes is not a multiple of three, so the encoding ends in padding. Because 7 shares no
  // factor with 256, the pattern i*7+3 walks every byte value, NUL included.
  std::string audio(300001, '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7 + 3);
  const std::string body = gemini_request_body(audio);
  const auto parsed = parse_json(body);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["contents"][0]["parts"][1]["inlineData"]["data"], base64_encode(audio));
  // Reparsing and dumping must reproduce the body exactly, so the hand-assembled body agrees byte
  // for byte with the generic serializer.
  EXPECT_EQ(dump_json(*parsed), body);
  // Empty audio still yields an inlineData entry, with an empty data string.
  EXPECT_EQ(gemini_request_body("").find(R"("data":"")") != std::string::npos, true);
}

TEST(GeminiRetryWait, FollowsRetryAfterWithinItsBounds) {
  struct Case {
    unsigned attempt;
    std::optional<std::string> retry_after;
    milliseconds expected;
  };
  // The wait is the attempt's base (1000 ms for attempt 0, 2000 ms for attempt 1) unless
  // Retry-After gives more seconds, and it is capped at 10000 ms. So 1.5 gives 1500, 0.5 stays at
  // the 1000 base, and 30 and inf hit the cap. Signed and exponent forms such as +3 and 4e0 parse.
  // Negative values, NaN, HTTP dates, units, hex, empty values and control characters fall back to
  // the base.
  const Case cases[] = {
      {0, std::nullopt, milliseconds(1000)},
      {1, std::nullopt, milliseconds(2000)},
      {0, "30", milliseconds(10000)},
      {0, "0.5", milliseconds(1000)},
      {1, "0.5", milliseconds(2000)},
      {0, "1.5", milliseconds(1500)},
      {0, "+3", milliseconds(3000)},
      {0, "4e0", milliseconds(4000)},
      {0, "-7", milliseconds(1000)},
      {0, "inf", milliseconds(10000)},
      {0, "NaN", milliseconds(1000)},
      {1, "Wed, 21 Oct 2015 07:28:00 GMT", milliseconds(2000)},
      {0, "5s", milliseconds(1000)},
      {0, "0x5", milliseconds(1000)},
      {0, "", milliseconds(1000)},
      {0, "5\x01", milliseconds(1000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gemini_retry_wait(c.attempt, c.retry_after), c.expected)
        << c.attempt << " " << c.retry_after.value_or("(none)");
  }
}

TEST(GeminiAnswer, CodeFencesAndObjectsAreCutOut) {
  struct Case {
    const char* text;
    const char* fenceless;
  };
  // Surrounding whitespace is trimmed and an opening fence is removed with or without a language
  // tag or newline. A missing closing fence is tolerated, and a bare fence leaves an empty string.
  const Case cases[] = {
      {"  plain  ", "plain"},
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```  \n", "{\"a\":1}"},
      {"```{\"a\":1}```", "{\"a\":1}"},
      {"```json\n{\"a\":1}", "{\"a\":1}"},
      {"```", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_code_fence(c.text), c.fenceless) << c.text;

  // extract_json_object parses the slice from the first opening brace to the last closing brace.
  // Nested objects survive and a closing brace before the first opening one fails. Two objects in
  // one text fail because the slice spanning both is not JSON, and an object inside an array is
  // cut out of it.
  EXPECT_EQ(extract_json_object("here: {\"a\":{\"b\":2}} done"), Json::parse(R"({"a":{"b":2}})"));
  EXPECT_FALSE(extract_json_object("no braces"));
  EXPECT_FALSE(extract_json_object("} before {"));
  EXPECT_FALSE(extract_json_object("{not json}"));
  EXPECT_FALSE(extract_json_object("{\"a\":1} and {\"b\":2}"));  // one slice, two objects
  EXPECT_EQ(extract_json_object("[{\"a\":1}]"), Json::parse(R"({"a":1})"));
}

TEST(GeminiAnswer, ReplyTextJoinsTheFirstCandidatesTextParts) {
  // Only string text parts of the first candidate are joined, and the result is trimmed. The
  // inlineData part and the numeric text 7 are skipped, the two halves meet as one object, and the
  // second candidate's text is ignored.
  const auto reply = parse_json(
      R"({"candidates":[{"content":{"parts":[{"text":" {\"seg"},{"inlineData":{}},{"text":7},
          {"text":"ments\":[]} "}]}},{"content":{"parts":[{"text":"other"}]}}]})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(gemini_reply_text(*reply), "{\"segments\":[]}");
  // A candidate without content, or with parts that are not an array, yields an empty string
  // rather than an error.
  EXPECT_EQ(gemini_reply_text(*parse_json(R"({"candidates":[{}]})")), "");
  EXPECT_EQ(gemini_reply_text(*parse_json(R"({"candidates":[{"content":{"parts":{}}}]})")), "");
}

// --- Against a loopback Gemini ------------------------------------------------

class GeminiTest : public ::testing::Test {
 protected:
  // Every fixture test registers and inspects this one route.
  static constexpr const char* kPath = "/models/gemini-2.5-flash:generateContent";

  // Clears the ASR environment before anything else, then starts the loopback server; a start
  // failure throws, which gtest reports as a failure of the test. The audio holds a NUL byte, so
  // its 14-byte length is given explicitly.
  GeminiTest() : cleared_(test_env::clear_asr_env()) {
    auto server = fakes::FakeServer::start();
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    // endpoints_ is declared after server_, so it is destroyed first and the endpoints are
    // restored while the fake is still running.
    endpoints_ = std::make_unique<fakes::ScopedEndpoints>(fakes::endpoints_for(*server_));
    audio_ = std::string("ftyp\0\x01\x02\xFF audio", 14);
    fakes::write_file(audio_path(), audio_);
    options_.sleep = [this](milliseconds wait) { waits_.push_back(wait); };
  }

  std::filesystem::path audio_path() const { return dir_.path() / "audio.m4a"; }

  void answer(fakes::CannedReply reply) { server_->on(kPath, std::move(reply), {}, "POST"); }
  void answer(std::string body, int status = 200) {
    answer(fakes::json_reply(std::move(body), status));
  }

  // Calls the client with a fixed test key and records every phase and progress callback into the
  // fixture's vectors.
  Result<Transcript> run(double duration, std::string model = "gemini-2.5-flash") {
    return transcribe_with_gemini(
        audio_path(), duration, "AIzaTestKey", model,
        [this](const std::string& phase) { phases_.push_back(phase); },
        [this](double done, double total) { progress_.emplace_back(done, total); }, options_);
  }

  fakes::TempDir dir_;
  fakes::ScopedEnv cleared_;
  std::unique_ptr<fakes::FakeServer> server_;
  std::unique_ptr<fakes::ScopedEndpoints> endpoints_;
  std::string audio_;
  GeminiOptions options_;
  std::vector<milliseconds> waits_;
  std::vector<std::string> phases_;
  std::vector<std::pair<double, double>> progress_;
};

TEST_F(GeminiTest, SendsTheAudioInlineWithTheKeyInItsHeaderOnly) {
  answer(answer_reply(
      R"({"segments":[{"start":0,"end":2.5,"text":"你好"},{"start":3,"end":5,"text":"世界"}]})"));
  const auto result = run(95);
  ASSERT_TRUE(result) << result.error();
  // Segments keep their start, end and text, and the language comes back as zh.
  EXPECT_EQ(*result, (Transcript{"zh", {{0, 2.5, "你好"}, {3, 5, "世界"}}}));
  EXPECT_EQ(phases_, std::vector<std::string>{"正在上传音频到 Gemini 进行转写…"});
  // A successful call reports a single progress pair of (duration, duration).
  EXPECT_EQ(progress_, (std::vector<std::pair<double, double>>{{95, 95}}));

  // The key must travel only in x-goog-api-key: no query string and no Authorization header. The
  // body must equal what gemini_request_body builds from the same file bytes.
  const auto requests = server_->requests_to(kPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].header("x-goog-api-key"), "AIzaTestKey");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[0].header("Authorization"));
  EXPECT_EQ(requests[0].body, gemini_request_body(audio_));
  EXPECT_TRUE(waits_.empty());
}

// Statuses 429, 500, 502, 503 and 504 are retried, up to three requests in all, with a recorded
// wait before each retry; 501 and 400 end the call at once. After the last attempt, the error
// carries that reply's status and message. In the third case the first wait is 1000 ms, because
// Retry-After 0.5 is below the attempt-0 base, and the second is the attempt-1 base of 2000 ms.
TEST_F(GeminiTest, RetriesBusyRepliesWithTheRecordedWaits) {
  struct Case {
    const char* name;
    std::vector<fakes::CannedReply> replies;
    std::vector<milliseconds> waits;
    std::size_t requests;
    std::optional<std::string> error;  // nothing: success
  };
  // With duration 10, this segment (start 1 and no end) comes out as the cue 1 to 3.
  const std::string good = answer_reply(R"({"segments":[{"start":1,"text":"好"}]})");
  const std::vector<Case> cases = {
      {"503 with Retry-After 1, then success",
       {busy(503, "1"), fakes::json_reply(good)},
       {milliseconds(1000)},
       2,
       std::nullopt},
      {"503 with Retry-After 30 waits the cap",
       {busy(503, "30"), fakes::json_reply(good)},
       {milliseconds(10000)},
       2,
       std::nullopt},
      {"429, 429, 503: the third is handled",
       {busy(429, "0.5"), busy(429), busy(503, "1", R"({"error":{"message":"overloaded"}})")},
       {milliseconds(1000), milliseconds(2000)},
       3,
       "Gemini API 错误（HTTP 503）：overloaded"},
      {"500, 502 then 504",
       {busy(500), busy(502), busy(504)},
       {milliseconds(1000), milliseconds(2000)},
       3,
       "Gemini API 错误（HTTP 504）：busy"},
      {"501 is not retried",
       {busy(501), fakes::json_reply(good)},
       {},
       1,
       "Gemini API 错误（HTTP 501）：busy"},
      {"400 is not retried",
       {busy(400), fakes::json_reply(good)},
       {},
       1,
       "Gemini API 错误（HTTP 400）：busy"},
  };
  for (const Case& c : cases) {
    // One fixture serves the whole table, so routes, recorded requests and waits are reset before
    // each case.
    server_->clear_routes();
    server_->clear_requests();
    waits_.clear();
    server_->on_sequence(kPath, c.replies, "POST");
    const auto result = run(10);
    EXPECT_EQ(waits_, c.waits) << c.name;
    EXPECT_EQ(server_->requests_to(kPath).size(), c.requests) << c.name;
    if (c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result->cues, (std::vector<Cue>{{1, 3, "好"}})) << c.name;
    }
  }
}

TEST_F(GeminiTest, RealWaitsPassBetweenAttempts) {
  // Without the sleep hook the client really waits. The 950 ms bound leaves margin under the 1000
  // ms attempt-0 base for clock granularity.
  options_.sleep = nullptr;
  server_->on_sequence(kPath, {busy(503), fakes::json_reply(answer_reply("一句话。"))}, "POST");
  const auto result = run(4);
  ASSERT_TRUE(result) << result.error();
  const auto requests = server_->requests_to(kPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_GE(requests[1].received_at - requests[0].received_at, milliseconds(950));
}

TEST_F(GeminiTest, AConnectionFailureIsNotRetried) {
  // A dropped connection gives the connect-failure message and is not retried: one request, no
  // waits.
  answer(fakes::closed_reply());
  const auto result = run(10);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("连不上 Gemini（")) << result.error();
  EXPECT_TRUE(result.error().ends_with("）。如果在中国大陆，请先开启代理。")) << result.error();
  EXPECT_EQ(server_->requests_to(kPath).size(), 1u);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(GeminiTest, ReplyFormsGiveCuesOrTheirMessages) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    double duration;
    std::variant<std::string, std::vector<Cue>> expected;
  };
  // 300 characters, so the quoted body must be cut to 200: the bracket and quote plus 198 x's.
  const std::string page(300, 'x');
  // No candidates, a non-empty block reason and safety finish reasons each give their own message,
  // while an empty block reason is ignored. A fenced or wordy answer is cut down to its object,
  // and a clock string 0:01 reads as 1 s. Times are repaired: -5 becomes 0, 1e300 is clamped to
  // the duration 10, unreadable times become 0 to 0.1, and an end before its start becomes start
  // plus 0.1. Unparseable bodies report that with their status before any status check.
  const std::vector<Case> cases = {
      {"empty object", 200, "{}", 10, "Gemini 没有返回转写结果。"},
      {"empty candidates", 200, R"({"candidates":[]})", 10, "Gemini 没有返回转写结果。"},
      {"blocked prompt", 200, fakes::read_test_data("speech/gemini_reply_blocked.json"), 10,
       "Gemini 拒绝对这段音频生成内容：SAFETY"},
      {"empty block reason goes on", 200,
       R"({"promptFeedback":{"blockReason":""},"candidates":[]})", 10, "Gemini 没有返回转写结果。"},
      {"safety stop", 200, answer_reply("x", "SAFETY"), 10, "Gemini 因内容限制停止转写：SAFETY"},
      {"prohibited stop", 200, answer_reply("x", "PROHIBITED_CONTENT"), 10,
       "Gemini 因内容限制停止转写：PROHIBITED_CONTENT"},
      {"candidate without content", 200,
       fakes::read_test_data("speech/gemini_reply_no_content.json"), 10, "Gemini 返回了空转写。"},
      {"blank answer", 200, answer_reply("  \n "), 10, "Gemini 返回了空转写。"},
      {"fenced object", 200,
       answer_reply(
           "```json\n{\"segments\":[{\"start\":\"0:01\",\"end\":2,\"text\":\"甲\"}]}\n```"),
       10, std::vector<Cue>{{1, 2, "甲"}}},
      {"words around the object", 200,
       answer_reply("好的：{\"segments\":[{\"start\":0,\"end\":1,\"text\":\"乙\"}]} 完。"), 10,
       std::vector<Cue>{{0, 1, "乙"}}},
      {"object without segments", 200, answer_reply(R"({"text":"丙"})"), 10,
       "Gemini 没有识别出文字，可能是纯音乐或人声太轻。"},
      {"segments all unusable", 200,
       answer_reply(R"({"segments":[{"start":1},{"text":"  "},{"text":null,"content":"x"},7]})"),
       10, "Gemini 没有识别出文字，可能是纯音乐或人声太轻。"},
      {"absurd times are repaired", 200,
       answer_reply(
           R"({"segments":[{"start":-5,"end":1e300,"text":"a"},{"start":"x","end":"y","text":"b"},{"start":8,"end":3,"text":"c"}]})"),
       10, std::vector<Cue>{{0, 10, "a"}, {0, 0.1, "b"}, {8, 8.1, "c"}}},
      {"plain text, no duration: spread over 10 s", 200, answer_reply("第一句。第二句。"), 0,
       std::vector<Cue>{{0, 5, "第一句。"}, {5, 10, "第二句。"}}},
      {"cut-off answer falls back to plain text", 200,
       answer_reply("{\"segments\":[{\"start\":0,", "MAX_TOKENS"), 4,
       std::vector<Cue>{{0, 4, "{\"segments\":[{\"start\":0,"}}},
      {"split parts", 200,
       R"({"candidates":[{"content":{"parts":[{"text":"{\"segments\":[{\"start\":0,"},{"text":"\"end\":1,\"text\":\"丁\"}]}"}]}}]})",
       10, std::vector<Cue>{{0, 1, "丁"}}},
      {"error without message quotes the body", 400, R"({"error":{"code":400}})", 10,
       R"(Gemini API 错误（HTTP 400）：{"error":{"code":400}})"},
      {"error with empty message", 403, R"({"error":{"message":""}})", 10,
       "Gemini API 错误（HTTP 403）："},
      {"long error body is cut to 200 characters", 404, "[\"" + page + "\"]", 10,
       "Gemini API 错误（HTTP 404）：[\"" + page.substr(0, 198)},
      {"real error reply", 400, fakes::read_test_data("speech/gemini_error.json"), 10,
       "Gemini API 错误（HTTP 400）：API key not valid. Please pass a valid API key."},
      {"not JSON is checked before the status", 404, "<html>Not Found</html>", 10,
       "Gemini 返回了无法解析的内容（HTTP 404）"},
      {"not JSON with 200", 200, "garbage", 10, "Gemini 返回了无法解析的内容（HTTP 200）"},
  };
  // Only routes and phases are reset per case; recorded requests and progress accumulate, and
  // these checks never read them.
  for (const Case& c : cases) {
    server_->clear_routes();
    phases_.clear();
    answer(c.body, c.status);
    const auto result = run(c.duration);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *message) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result->cues, std::get<std::vector<Cue>>(c.expected)) << c.name;
      EXPECT_EQ(result->language, "zh") << c.name;
    }
  }
}

TEST_F(GeminiTest, ThePlainTextFallbackReportsItsPhase) {
  // Text without braces yields no object, so the client reports a second phase and spreads the
  // text over time. Duration 0 means no progress call.
  answer(answer_reply("没有大括号的一段话"));
  const auto result = run(0);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(phases_, (std::vector<std::string>{"正在上传音频到 Gemini 进行转写…",
                                               "Gemini 返回了纯文本，按整段估算时间戳…"}));
  EXPECT_TRUE(progress_.empty());
}

TEST_F(GeminiTest, ABodyCutShortIsAReadFailure) {
  // The body ends after 10 bytes, which must surface as a read failure rather than as unparseable
  // content.
  answer(fakes::cut_short_reply(answer_reply("x"), 10));
  const auto result = run(10);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("读取 Gemini 响应失败：")) << result.error();
}

TEST_F(GeminiTest, AudioThatCannotBeReadOrIsTooLargeSendsNothing) {
  // The 14-byte audio exceeds the 8-byte limit; the file is then removed to force a read error.
  // Neither case sends any request.
  options_.max_audio_bytes = 8;
  auto result = run(10);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "音频文件太大：超过 8 字节的上限。");

  std::filesystem::remove(audio_path());
  result = run(10);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("读取本地音频文件失败：")) << result.error();
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace lorvane::cloud_asr
