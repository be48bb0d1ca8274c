// A key or the login cookie goes out only in its own request header: never
// into a message, a request address, a log record or a file of ours, even
// when the remote side echoes it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "cloud_asr/audio_stream.hpp"
#include "cloud_asr/gemini.hpp"
#include "cloud_asr/openai.hpp"
#include "cloud_asr/redact.hpp"
#include "cloud_asr/transcribe.hpp"
#include "common/log.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

namespace fs = std::filesystem;

// The cookie has two parts, and each carries its own secret.
constexpr const char* kCookie = "SESSDATA=cookie-secret-9a1f; bili_jct=jct-secret-77";
constexpr const char* kGeminiKey = "AIzaGeminiSecret-5c3e";
constexpr const char* kOpenAiKey = "sk-openai-secret-d41d";
// Only the distinctive tails are searched for, so a leak of a key's body is caught even when its
// "AIza" or "sk-" start or the cookie's field names are cut off or legitimately printed.
const std::vector<std::string> kSecrets = {"cookie-secret-9a1f", "jct-secret-77",
                                           "GeminiSecret-5c3e", "openai-secret-d41d"};

TEST(WithoutSecret, ReplacesEveryOccurrence) {
  // Matches are taken left to right without overlap: "aaaa" with "aa" gives two replacements,
  // "******". An empty secret leaves the text as it is.
  EXPECT_EQ(without_secret("key sk-1 and sk-1.", "sk-1"), "key *** and ***.");
  EXPECT_EQ(without_secret("aaaa", "aa"), "******");
  EXPECT_EQ(without_secret("text", ""), "text");
}

// However a reply writes the secret, each character raw or escaped in any
// form, mixed as a writer pleases, the writing is removed; a near miss stays.
TEST(WithoutSecret, RemovesEveryWritingOfTheSecret) {
  struct Case {
    const char* name;
    std::string secret;
    std::string text;
    std::string expected;
  };
  const std::string key = "ab/cd+ef==";
  // Each escape form must decode to exactly the secret's characters. One character short, a
  // different character, or an escape of another code point leaves the text alone. A lone high
  // surrogate is no match for the emoji. Bytes that are not UTF-8 are still matched raw and
  // percent-encoded in either hex case. Overlap gives way left to right: in "aaaaa" two pairs go
  // and one a stays.
  const Case cases[] = {
      {"raw", key, "bad ab/cd+ef== key", "bad *** key"},
      {"slash escaped", key, R"(bad ab\/cd+ef== key)", "bad *** key"},
      {"every character as \\u", key,
       R"(\u0061\u0062\u002f\u0063\u0064\u002b\u0065\u0066\u003d\u003d)", "***"},
      {"upper-case hex for some", key, R"(ab\u002Fcd\u002Bef\u003D=)", "***"},
      {"JSON quoted inside JSON", key, R"(ab\\\/cd+ef==)", "***"},
      {"HTML references", key, "ab&#47;cd&#x2B;ef&#61;&#X3d", "***"},
      {"percent-encoded", key, "ab%2Fcd%2bef%3D%3D", "***"},
      {"twice, in two forms", key, R"(ab/cd+ef== and ab\/cd+ef==)", "*** and ***"},
      {"one character short", key, R"(ab\/cd+ef=)", R"(ab\/cd+ef=)"},
      {"another character escaped", key, R"(ab\/cd+eg==)", R"(ab\/cd+eg==)"},
      {"an escape of another character", key, R"(ab\u002ecd+ef==)", R"(ab\u002ecd+ef==)"},
      {"quote and backslash", R"(k"e\y)", R"(bad k\"e\\y)", "bad ***"},
      {"ampersand", "a&b", "a&amp;b and a&b", "*** and ***"},
      {"beyond ASCII", "密钥🔑x", "密钥🔑x \\u5bc6\\u94A5\\ud83d\\uDD11x &#x5bc6;钥&#128273;x",
       "*** *** ***"},
      {"half a surrogate pair", "🔑x", R"(\ud83dx)", R"(\ud83dx)"},
      {"no UTF-8", "\xff\xfe-k", "a \xff\xfe-k %FF%fe-k", "a *** ***"},
      {"overlapping", "aa", "aaaaa", "******a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(without_secret(c.text, c.secret), c.expected) << c.name;
  }
}

// The fixture routes every network call to a fake server, points the cache and TMPDIR inside dir_,
// and collects log records. This way expect_no_secret can inspect every text the code produced.
class SecretsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before cleared_ runs, and env_ applies
  // its variables only after the ASR environment has been cleared.
  SecretsTest() : cleared_(test_env::clear_asr_env()) {
    auto server = fakes::FakeServer::start();
    // A throw from the fixture's constructor fails the test instead of running it against no
    // server.
    if (!server) throw std::runtime_error(server.error());
    server_ = std::move(*server);
    endpoints_ = std::make_unique<fakes::ScopedEndpoints>(fakes::endpoints_for(*server_));
    fs::create_directories(tmp());
    env_.set("LORVANE_CACHE", (dir_.path() / "cache").string()).set("TMPDIR", tmp().string());
    // The sink takes the mutex because clients may log from threads other than the test's. The
    // lambda captures this, so the destructor must remove the sink before the fixture's members go
    // away.
    set_log_sink([this](LogLevel, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      records_.push_back(std::string(target) + " " + std::string(message));
    });
    video_.bvid = "BV1xx411c7mD";
    // Gives the video a single page, so each transcription fetches one audio stream.
    video_.pages = {{1, 5, "P1", 30}};
  }
  ~SecretsTest() override { set_log_sink({}); }

  fs::path tmp() const { return dir_.path() / "tmp"; }

  // The player route answers with a stream list whose only URL points back to /m on the same fake
  // server, so the media request carries the cookie to a place the test can inspect.
  void offer_audio(fakes::CannedReply media = fakes::json_reply("audio")) {
    server_->on("/x/player/playurl", fakes::json_reply(R"({"code":0,"data":{"durl":[{"url":")" +
                                                       server_->url("/m") + R"("}]}})"));
    server_->on("/m", std::move(media));
  }

  // Every call uses the fixed cookie and the fake /v1 base, and records each phase text reported
  // through the callback.
  Result<Transcript> run(const char* provider, const char* key) {
    return transcribe_audio(video_, 1, std::string(provider), std::string(key), server_->url("/v1"),
                            std::nullopt, std::string(kCookie),
                            [this](const std::string& p) { phases_.push_back(p); }, {});
  }

  // Every text of ours that could carry a secret.
  void expect_no_secret(const std::string& name, const Result<Transcript>& result) {
    // The scan covers phase texts, the error, log records, request paths and queries, and every
    // file under dir_. Headers are left out, because the headers are where the secrets belong.
    std::vector<std::string> texts = phases_;
    if (!result) texts.push_back(result.error());
    {
      std::lock_guard lock(mutex_);
      texts.insert(texts.end(), records_.begin(), records_.end());
    }
    for (const auto& request : server_->requests())
      texts.push_back(request.path + "?" + request.query);
    // The walk is recursive, so it covers both the cache and the tmp folder set in the
    // constructor.
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.is_regular_file()) texts.push_back(fakes::read_file(entry.path()));
    }
    for (const std::string& text : texts) {
      for (const std::string& secret : kSecrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << name << ": " << text;
      }
    }
  }

  fakes::TempDir dir_;
  fakes::ScopedEnv cleared_;
  fakes::ScopedEnv env_;
  std::unique_ptr<fakes::FakeServer> server_;
  std::unique_ptr<fakes::ScopedEndpoints> endpoints_;
  bilibili::VideoInfo video_;
  std::vector<std::string> phases_;
  std::mutex mutex_;
  std::vector<std::string> records_;
};

TEST_F(SecretsTest, SecretsTravelOnlyInTheirHeaders) {
  offer_audio();
  server_->on("/v1/audio/transcriptions", fakes::json_reply(R"({"text":"好"})"), {}, "POST");
  const auto whisper = run("whisper", kOpenAiKey);
  ASSERT_TRUE(whisper) << whisper.error();
  expect_no_secret("whisper", whisper);
  const auto uploads = server_->requests_to("/v1/audio/transcriptions");
  ASSERT_EQ(uploads.size(), 1u);
  // The key travels only as a Bearer token. The cookie reaches the media request but not the
  // transcription upload.
  EXPECT_EQ(uploads[0].header("Authorization"), std::string("Bearer ") + kOpenAiKey);
  EXPECT_FALSE(uploads[0].header("Cookie"));
  EXPECT_EQ(server_->requests_to("/m").at(0).header("Cookie"), kCookie);

  server_->on("/models/gemini-2.5-flash:generateContent",
              fakes::json_reply(R"({"candidates":[{"content":{"parts":[{"text":"好。"}]}}]})"), {},
              "POST");
  const auto gemini = run("gemini", kGeminiKey);
  ASSERT_TRUE(gemini) << gemini.error();
  expect_no_secret("gemini", gemini);
  const auto posts = server_->requests_to("/models/gemini-2.5-flash:generateContent");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("x-goog-api-key"), kGeminiKey);
  EXPECT_FALSE(posts[0].header("Cookie"));
  // The lock is taken because the sink is still installed and could be writing. An empty log would
  // make the earlier no-secret scan of records prove nothing.
  std::lock_guard lock(mutex_);
  EXPECT_FALSE(records_.empty());  // the clients did log, and not the secrets
}

TEST_F(SecretsTest, EchoedSecretsAreRemovedFromMessages) {
  struct Case {
    const char* name;
    const char* provider;
    const char* key;
    const char* route;
    fakes::CannedReply reply;
    const char* method;
  };
  const std::string echo_openai =
      std::string(R"({"error":{"message":"Incorrect API key provided: )") + kOpenAiKey + "\"}}";
  const std::string echo_gemini =
      std::string(R"({"error":{"message":"API key )") + kGeminiKey + " not valid\"}}";
  const std::string echo_cookie = std::string(R"({"code":-101,"message":"bad )") + kCookie + "\"}";
  // This is an HTML error page rather than JSON, so the echo arrives through whatever path handles
  // a non-JSON body.
  fakes::CannedReply page = fakes::json_reply(std::string("<p>") + kOpenAiKey + "</p>", 401);
  page.content_type = "text/html";
  const Case cases[] = {
      {"OpenAI error message", "whisper", kOpenAiKey, "/v1/audio/transcriptions",
       fakes::json_reply(echo_openai, 401), "POST"},
      {"OpenAI error page", "whisper", kOpenAiKey, "/v1/audio/transcriptions", page, "POST"},
      {"Gemini error message", "gemini", kGeminiKey, "/models/gemini-2.5-flash:generateContent",
       fakes::json_reply(echo_gemini, 400), "POST"},
      {"platform message", "whisper", kOpenAiKey, "/x/player/playurl",
       fakes::json_reply(echo_cookie), "GET"},
      {"connection closed", "gemini", kGeminiKey, "/models/gemini-2.5-flash:generateContent",
       fakes::closed_reply(), "POST"},
  };
  for (const Case& c : cases) {
    // Requests are cleared as well, so expect_no_secret sees only this case's paths and no earlier
    // cases fail it again.
    server_->clear_routes();
    server_->clear_requests();
    offer_audio();
    server_->on(c.route, c.reply, {}, c.method);
    const auto result = run(c.provider, c.key);
    ASSERT_FALSE(result) << c.name;
    expect_no_secret(c.name, result);
  }
}

TEST_F(SecretsTest, AKeyAtTheCutOfAnErrorBodyLeavesNoPartOfIt) {
  // The body's start goes into the message: an echo that the cut runs
  // through must not leave the key's first characters at its end.
  struct Case {
    const char* name;
    const char* provider;
    const char* key;
    const char* route;
    std::string body;
  };
  // Both bodies put the key at byte 190: the Gemini prefix {"detail":" is 11 characters, and 11 +
  // 179 gives 190. The cut of the quoted body falls somewhere inside or past the key.
  const Case cases[] = {
      {"OpenAI-compatible", "whisper", kOpenAiKey, "/v1/audio/transcriptions",
       std::string(190, 'x') + kOpenAiKey + " rest"},
      {"Gemini", "gemini", kGeminiKey, "/models/gemini-2.5-flash:generateContent",
       R"({"detail":")" + std::string(179, 'x') + kGeminiKey + R"( rest"})"},
  };
  for (const Case& c : cases) {
    server_->clear_routes();
    offer_audio();
    fakes::CannedReply reply = fakes::json_reply(c.body, 400);
    reply.content_type = "text/plain";
    server_->on(c.route, reply, {}, "POST");
    const auto result = run(c.provider, c.key);
    ASSERT_FALSE(result) << c.name;
    // The first six characters ("sk-ope", "AIzaGe") are the part a cut would leave behind at the
    // end of the message.
    EXPECT_EQ(result.error().find(std::string(c.key).substr(0, 6)), std::string::npos)
        << c.name << ": " << result.error();
  }
}

TEST_F(SecretsTest, OnlyTheRemoteWordsLoseAnEchoedSecret) {
  // One-letter secrets that also occur in the messages' own words.
  struct Case {
    const char* name;
    const char* provider;
    const char* key;
    const char* cookie;
    const char* route;
    fakes::CannedReply reply;
    const char* method;
    const char* message;
  };
  // Each one-letter secret also appears in the message's own words: the G of Gemini, the P of HTTP
  // and the B before 站. Only the quoted remote text may lose it.
  const Case cases[] = {
      {"Gemini", "gemini", "G", "SESSDATA=s", "/models/gemini-2.5-flash:generateContent",
       fakes::json_reply(R"({"error":{"message":"bad G key"}})", 400), "POST",
       "Gemini API 错误（HTTP 400）：bad *** key"},
      {"Gemini, no echo", "gemini", "G", "SESSDATA=s", "/models/gemini-2.5-flash:generateContent",
       fakes::json_reply(R"({"error":{"message":"bad"}})", 400), "POST",
       "Gemini API 错误（HTTP 400）：bad"},
      {"OpenAI-compatible", "whisper", "P", "SESSDATA=s", "/v1/audio/transcriptions",
       fakes::json_reply(R"({"error":{"message":"bad P"}})", 401), "POST",
       "转写接口错误（HTTP 401）：bad ***"},
      {"platform", "whisper", "k", "B", "/x/player/playurl",
       fakes::json_reply(R"({"code":-404,"message":"no B here"})"), "GET",
       "获取 B站音频流失败（code -404）：no *** here"},
  };
  for (const Case& c : cases) {
    server_->clear_routes();
    offer_audio();
    server_->on(c.route, c.reply, {}, c.method);
    const auto result =
        transcribe_audio(video_, 1, std::string(c.provider), std::string(c.key),
                         server_->url("/v1"), std::nullopt, std::string(c.cookie), {}, {});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
}

// An error reply without a message of its own is quoted from its start: an
// echo of the key or token there, written the way the service's JSON writer
// writes it, is removed in every client.
TEST_F(SecretsTest, AnEscapedEchoInAQuotedBodyIsRemoved) {
  // The secret here is the local service's token rather than a request key. It is set through
  // env_, so it is undone along with the fixture.
  const std::string secret = "tok-ab/cd+ef==";
  env_.set("LORVANE_STT_URL", server_->url("/asr")).set("LORVANE_STT_TOKEN", secret);
  struct Client {
    const char* provider;
    const char* route;
    int status;
    const char* message;  // before the quoted body
  };
  // These texts must appear unchanged before the quoted body, whatever the echo's form.
  const Client clients[] = {
      {"tamsk", "/asr", 401, "本地语音识别失败（HTTP 401）："},
      {"whisper", "/v1/audio/transcriptions", 401, "转写接口错误（HTTP 401）："},
      {"gemini", "/models/gemini-2.5-flash:generateContent", 400, "Gemini API 错误（HTTP 400）："},
  };
  struct Form {
    const char* name;
    const char* echo;
  };
  const Form forms[] = {
      {"raw", "tok-ab/cd+ef=="},
      {"slash escaped", R"(tok-ab\/cd+ef==)"},
      {"every character escaped",
       R"(\u0074\u006f\u006b\u002d\u0061\u0062\u002f\u0063\u0064\u002b\u0065\u0066\u003d\u003d)"},
      {"some characters escaped", R"(tok-ab\u002Fcd\u002Bef\u003D\u003D)"},
      {"JSON quoted inside JSON", R"(tok-ab\\\/cd+ef==)"},
      {"HTML references", "tok-ab&#x2F;cd&#43;ef&#61;&#61;"},
  };
  // Three clients times six forms gives eighteen runs. Each expects the body quoted in full, with
  // only the echo replaced by ***.
  for (const Client& client : clients) {
    for (const Form& form : forms) {
      const std::string name = std::string(client.provider) + ", " + form.name;
      server_->clear_routes();
      offer_audio();
      server_->on(client.route,
                  fakes::json_reply(std::string(R"({"detail":"bad token )") + form.echo + "\"}",
                                    client.status),
                  {}, "POST");
      const auto result = run(client.provider, secret.c_str());
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error(), std::string(client.message) + R"({"detail":"bad token ***"})")
          << name;
    }
  }
}

TEST_F(SecretsTest, KeysThatAreNoHeaderValueAreNotQuoted) {
  offer_audio();
  // A key carrying CRLF and an extra header line must be refused before any request goes out.
  const auto gemini = run("gemini", "AIzaGeminiSecret-5c3e\r\nX-Evil: 1");
  ASSERT_FALSE(gemini);
  // The error must be the connection-failure message, with no request reaching the route. So the
  // key never went on the wire and was not quoted back.
  EXPECT_TRUE(gemini.error().starts_with("连不上 Gemini（")) << gemini.error();
  expect_no_secret("header values", gemini);
  EXPECT_TRUE(server_->requests_to("/models/gemini-2.5-flash:generateContent").empty());
}

}  // namespace
}  // namespace lorvane::cloud_asr
