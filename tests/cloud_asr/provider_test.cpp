/*
 * Table-driven tests for choosing the speech-to-text provider, resolving its model name and
 * finding its API key. Each case first clears the ASR-related environment, then sets only its own
 * variables, so every outcome depends on that case alone. choose_provider and resolve_api_key
 * return either a value or an error text, and resolve_model returns a plain string. The cases
 * trace one precedence chain: the request's argument first, then the environment variables, then
 * an automatic order.
 */
#include "cloud_asr/provider.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"

namespace lorvane::cloud_asr {
namespace {

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Returns the ScopedEnv by value so the variables stay set while the caller's local lives, which
// in the loops below is one case. An empty list gives a ScopedEnv that sets nothing.
fakes::ScopedEnv with_env(const EnvList& values) {
  fakes::ScopedEnv env;
  for (const auto& [name, value] : values) env.set(name, value);
  return env;
}

// The cases only need a non-blank URL in the environment to select tamsk.
constexpr char kUrl[] = "http://127.0.0.1:9/asr";

struct ChooseCase {
  const char* name;
  std::optional<std::string> provider;
  std::optional<std::string> api_key;
  EnvList env;
  // expected is compared against the result whichever side it holds; the loop tells a failing case
  // by expected being equal to the missing message.
  std::string expected;  // a provider id or the message
};

TEST(ChooseProvider, FollowsAliasesThenTheAutomaticOrder) {
  // This exact error text serves both as the expected value and as the marker of the cases where
  // choose_provider must fail.
  const std::string missing =
      "没有可用的转写方式：Tamsk 插件会自动提供本地 SenseVoice；桌面版请填 Gemini 或 OpenAI "
      "兼容的 Key。";
  // Trimming covers more than ASCII blanks (U+3000 and U+00A0 go too), and matching is
  // case-insensitive. Without an alias, the order is a local URL, then a request key, then key
  // variables. A request key starting with "AIza" or "AQ." gives gemini, and any other key gives
  // whisper. So "aizaSy…", "AQx…", "A" and "AI" all fall to whisper. A blank request key or
  // provider counts as absent, and LORVANE_* variables are checked before PELTHORN_* ones.
  const ChooseCase cases[] = {
      {"trimmed then lower-cased", " Gemini ", std::nullopt, {}, "gemini"},
      {"ideographic space trimmed", "\u3000google\u00A0", std::nullopt, {}, "gemini"},
      {"SenseVoice", "SenseVoice", std::nullopt, {}, "tamsk"},
      {"sensevoice-local", "sensevoice-local", std::nullopt, {}, "tamsk"},
      {"LOCAL", "LOCAL", std::nullopt, {}, "tamsk"},
      // U+212A KELVIN SIGN lower-cases to an ASCII k only by the Unicode mapping.
      {"full Unicode lower-casing", "TAMS\u212A", std::nullopt, {}, "tamsk"},
      {"OpenAI", "OpenAI", std::nullopt, {}, "whisper"},
      {"Whisper-API", "Whisper-API", std::nullopt, {}, "whisper"},
      {"explicit alias never fails", "whisper", std::nullopt, {}, "whisper"},
      {"alias wins over a local URL",
       "gemini",
       std::nullopt,
       {{"LORVANE_STT_URL", kUrl}},
       "gemini"},
      {"local URL goes first", "auto", "AIzaSyExample", {{"LORVANE_STT_URL", kUrl}}, "tamsk"},
      {"older URL variable", "auto", std::nullopt, {{"PELTHORN_STT_URL", kUrl}}, "tamsk"},
      {"blank URL variable is none", "auto", std::nullopt, {{"LORVANE_STT_URL", "  "}}, missing},
      {"cloud is automatic", "cloud", "sk-123", {}, "whisper"},
      {"unknown word is automatic", "vosk", "AIzaSyExample", {}, "gemini"},
      {"newer Google key format", "auto", "AQ.Ab8RN6Example", {}, "gemini"},
      {"request key trimmed", "auto", "  AIzaSyExample\t", {}, "gemini"},
      {"prefix is case-sensitive", "auto", "aizaSyExample", {}, "whisper"},
      {"AQ without the dot", "auto", "AQxExample", {}, "whisper"},
      {"one-character key", "auto", "A", {}, "whisper"},
      {"two-character key", "auto", "AI", {}, "whisper"},
      {"request key beats key variables", "auto", "sk-1", {{"GEMINI_API_KEY", "AIza1"}}, "whisper"},
      {"blank key counts as none", "auto", "   ", {{"GOOGLE_API_KEY", "g"}}, "gemini"},
      {"ASR key variable means gemini",
       std::nullopt,
       std::nullopt,
       {{"LORVANE_ASR_KEY", "sk-openai-style"}},
       "gemini"},
      {"older ASR key variable", std::nullopt, std::nullopt, {{"PELTHORN_ASR_KEY", "x"}}, "gemini"},
      {"only OPENAI_API_KEY", std::nullopt, std::nullopt, {{"OPENAI_API_KEY", "sk-1"}}, "whisper"},
      {"gemini variable beats openai variable",
       std::nullopt,
       std::nullopt,
       {{"OPENAI_API_KEY", "sk-1"}, {"GEMINI_API_KEY", "g"}},
       "gemini"},
      {"provider variable",
       std::nullopt,
       std::nullopt,
       {{"LORVANE_ASR_PROVIDER", "whisper-api"}},
       "whisper"},
      {"blank provider uses the variable",
       " ",
       std::nullopt,
       {{"LORVANE_ASR_PROVIDER", "whisper-api"}},
       "whisper"},
      {"request provider beats the variable",
       "gemini",
       std::nullopt,
       {{"LORVANE_ASR_PROVIDER", "whisper"}},
       "gemini"},
      {"blank variable gives way to the older one",
       std::nullopt,
       std::nullopt,
       {{"LORVANE_ASR_PROVIDER", " \t"}, {"PELTHORN_ASR_PROVIDER", "Local"}},
       "tamsk"},
      {"provider variable auto then a key",
       std::nullopt,
       "sk-9",
       {{"LORVANE_ASR_PROVIDER", "AUTO"}},
       "whisper"},
      {"nothing configured", "auto", std::nullopt, {}, missing},
      {"nothing at all", std::nullopt, std::nullopt, {}, missing},
  };
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing comes before with_env so that variables inherited from the test process cannot
    // decide a case. Both locals live until the iteration ends.
    const auto cleared = test_env::clear_asr_env();
    const auto env = with_env(c.env);
    const auto result = choose_provider(c.provider, c.api_key);
    // Comparing whichever text the result holds means a wrong provider and a wrong message both
    // show up as a readable mismatch.
    EXPECT_EQ(result ? *result : result.error(), c.expected);
    // This is checked separately so an error whose text happened to equal a provider id would
    // still fail.
    EXPECT_EQ(result.has_value(), c.expected != missing);
  }
}

struct ModelCase {
  const char* provider;
  std::optional<std::string> model;
  const char* expected;
};

// The environment stays cleared for the whole test, so the outcomes rest on the arguments alone.
TEST(ResolveModel, DefaultsPlaceholdersAndPrefix) {
  const auto cleared = test_env::clear_asr_env();
  // For gemini, an absent or blank model, "gemini" after trimming, or another provider's word
  // gives gemini-2.5-flash. A leading "models/" is cut once and only in lower case, so
  // "models/models/x" gives "models/x" and "Models/x" stays. For whisper, only an exact "whisper"
  // or a foreign alias is replaced. For tamsk, only a blank or absent model gives
  // sensevoice-local.
  const ModelCase cases[] = {
      {"gemini", std::nullopt, "gemini-2.5-flash"},
      {"gemini", "", "gemini-2.5-flash"},
      {"gemini", "whisper-api", "gemini-2.5-flash"},
      {"gemini", "cloud", "gemini-2.5-flash"},
      {"gemini", " gemini ", "gemini-2.5-flash"},
      {"gemini", "models/gemini-2.0-pro", "gemini-2.0-pro"},
      {"gemini", " models/x ", "x"},
      {"gemini", "models/models/x", "models/x"},
      {"gemini", "Models/x", "Models/x"},
      {"gemini", "Gemini", "Gemini"},
      {"whisper", "gemini", "whisper-1"},
      {"whisper", std::nullopt, "whisper-1"},
      {"whisper", "whisper", "whisper-1"},
      {"whisper", "Whisper", "Whisper"},
      {"whisper", "models/x", "models/x"},
      {"whisper", " gpt-4o-transcribe ", "gpt-4o-transcribe"},
      {"tamsk", "cloud", "cloud"},
      {"tamsk", "   ", "sensevoice-local"},
      {"tamsk", std::nullopt, "sensevoice-local"},
      {"tamsk", "whisper-api", "whisper-api"},
  };
  for (const ModelCase& c : cases) {
    // The label names provider and model, so a failing row can be found in the output.
    SCOPED_TRACE(std::string(c.provider) + " / " + c.model.value_or("<none>"));
    EXPECT_EQ(resolve_model(c.provider, c.model), c.expected);
  }
}

struct KeyCase {
  const char* name;
  const char* provider;
  std::optional<std::string> api_key;
  EnvList env;
  // expected holds the key the lookup must return, or nothing when the missing-key error is
  // expected.
  std::optional<std::string> expected;  // nothing: the missing-key message
};

TEST(ResolveApiKey, RequestKeyThenTheProvidersVariables) {
  // A trimmed request key wins over any variable, and a blank one falls through. The Gemini and
  // OpenAI key variables each serve only their own provider, while the ASR key variables serve
  // both. For gemini the order is the ASR key variables, then GEMINI_API_KEY, then GOOGLE_API_KEY,
  // and the value is trimmed: " google " gives "google".
  const KeyCase cases[] = {
      {"request key trimmed", "gemini", " AIza1 ", {{"GEMINI_API_KEY", "g"}}, "AIza1"},
      {"blank request key", "whisper", "  ", {{"OPENAI_API_KEY", "sk-1"}}, "sk-1"},
      {"gemini key is not an openai key",
       "whisper",
       std::nullopt,
       {{"GEMINI_API_KEY", "g"}},
       std::nullopt},
      {"openai key is not a gemini key",
       "gemini",
       std::nullopt,
       {{"OPENAI_API_KEY", "o"}},
       std::nullopt},
      {"ASR key for whisper", "whisper", std::nullopt, {{"LORVANE_ASR_KEY", "k"}}, "k"},
      {"ASR key for gemini", "gemini", std::nullopt, {{"LORVANE_ASR_KEY", "k"}}, "k"},
      {"older ASR key before GEMINI_API_KEY",
       "gemini",
       std::nullopt,
       {{"GEMINI_API_KEY", "g"}, {"PELTHORN_ASR_KEY", "p"}},
       "p"},
      {"GOOGLE_API_KEY last", "gemini", std::nullopt, {{"GOOGLE_API_KEY", " google "}}, "google"},
      {"nothing", "gemini", std::nullopt, {}, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cleared = test_env::clear_asr_env();
    const auto env = with_env(c.env);
    const auto result = resolve_api_key(c.provider, c.api_key);
    if (c.expected) {
      // ASSERT stops the case before the dereference below, and prints the error if the lookup
      // failed.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.expected);
    } else {
      // If the lookup wrongly succeeded, the streamed *result shows which key it found.
      ASSERT_FALSE(result) << *result;
      EXPECT_EQ(result.error(),
                "缺少转写 API Key。在设置里填写，或设置 GEMINI_API_KEY / OPENAI_API_KEY。");
    }
  }
}

}  // namespace
}  // namespace lorvane::cloud_asr
