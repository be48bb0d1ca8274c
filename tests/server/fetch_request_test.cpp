/*
 * Checks how read_fetch_request turns a JSON body into a FetchRequest, how transcription_choice
 * and transcription_on decide on transcription, and how pick_asr_provider maps a choice to a
 * provider. Numbers count only when written as non-negative integers that fit in 64 bits. Texts
 * are trimmed, blank or mistyped members fall back to their defaults, and a body that is not an
 * object gives the same defaults. Every expectation is a case-sensitive string comparison, so
 * spellings differing only in case behave differently.
 */
#include "server/fetch_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lorvane::server {
namespace {

// Each row writes one value into both page and frames, so a single row checks both defaults (page
// 1, frames 0). 2.0 and 1e1 are refused even though their values are whole. 18446744073709551615
// is kept, while one more overflows and falls back to the defaults.
TEST(ReadFetchRequest, ReadsNumbersOnlyWhenWrittenAsNonNegativeIntegers) {
  const struct {
    const char* name;
    Json value;  // null: member missing
    std::uint64_t page;
    std::uint64_t frames;
  } cases[] = {
      {"missing", nullptr, 1, 0},
      {"zero", 0, 1, 0},
      {"three", 3, 3, 3},
      {"negative", -1, 1, 0},
      {"float with zero fraction", 2.0, 1, 0},
      {"exponent", Json::parse("1e1"), 1, 0},
      {"string", "2", 1, 0},
      {"true", true, 1, 0},
      {"largest", Json::parse("18446744073709551615"), 18446744073709551615u,
       18446744073709551615u},
      {"beyond the largest", Json::parse("18446744073709551616"), 1, 0},
      {"signed positive built in code", Json(std::int64_t{4}), 4, 4},
  };
  for (const auto& c : cases) {
    Json body = Json::object();
    // For the "missing" row the body stays an empty object, so the members are absent rather than
    // present as JSON null.
    if (!c.value.is_null()) body = {{"page", c.value}, {"frames", c.value}};
    const FetchRequest read = read_fetch_request(body);
    EXPECT_EQ(read.page, c.page) << c.name;
    EXPECT_EQ(read.frames, c.frames) << c.name;
  }
}

// Trimming also removes the ideographic space U+3000 and line feeds, not only ASCII spaces.
// asr_provider is the one member kept exactly as written, spaces and case included.
TEST(ReadFetchRequest, TrimsTextsButTheProvider) {
  const Json body = {{"target", " \u3000BV1xx411c7mD\n"},
                     {"outdir", "\t/tmp/notes "},
                     {"cookie", " SESSDATA=x "},
                     {"model", " gemini "},
                     {"transcribe", " cloud "},
                     {"asr_provider", " Gemini "},
                     {"asr_key", " k "},
                     {"asr_base", " b "},
                     {"asr_model", " m "},
                     {"channel", "stable"}};
  const FetchRequest read = read_fetch_request(body);
  EXPECT_EQ(read.target, "BV1xx411c7mD");
  EXPECT_EQ(read.outdir, "/tmp/notes");
  EXPECT_EQ(read.cookie, "SESSDATA=x");
  EXPECT_EQ(read.model, "gemini");
  EXPECT_EQ(read.transcribe, "cloud");
  EXPECT_EQ(read.asr_provider, " Gemini ");
  EXPECT_EQ(read.asr_key, "k");
  EXPECT_EQ(read.asr_base, "b");
  EXPECT_EQ(read.asr_model, "m");
}

// A body whose every member is blank or of the wrong type must read the same as a non-object body
// or an empty object. The optional texts must all test false, and asr_provider must default to
// "auto".
TEST(ReadFetchRequest, BlankOrMistypedMembersTakeTheirDefaults) {
  const Json blank = {{"target", 7},      {"outdir", " "},       {"cookie", "\u3000"},
                      {"model", nullptr}, {"transcribe", false}, {"asr_provider", 1},
                      {"asr_key", ""},    {"asr_base", true},    {"asr_model", Json::array()}};
  for (const Json& body : {blank, Json::array({1}), Json("text"), Json(nullptr), Json::object()}) {
    const FetchRequest read = read_fetch_request(body);
    EXPECT_EQ(read.target, "") << body;
    EXPECT_EQ(read.page, 1u) << body;
    EXPECT_EQ(read.frames, 0u) << body;
    EXPECT_FALSE(read.outdir) << body;
    EXPECT_FALSE(read.cookie) << body;
    EXPECT_EQ(read.model, "") << body;
    EXPECT_EQ(read.transcribe, "") << body;
    EXPECT_EQ(read.asr_provider, "auto") << body;
    EXPECT_FALSE(read.asr_key || read.asr_base || read.asr_model) << body;
  }
  // transcribe given as the boolean true reads as "cloud", while false (in the blank body above)
  // reads as "".
  EXPECT_EQ(read_fetch_request(Json{{"transcribe", true}}).transcribe, "cloud");
}

// A non-empty model wins over transcribe. With an empty model, the trimmed transcribe text or its
// boolean mapping decides. Only "", "none", "0" and "false" turn transcription off, matched
// exactly, so "FALSE" and "None" turn it on.
TEST(TranscriptionChoice, AModelDecidesAlone) {
  const struct {
    const char* model;
    Json transcribe;
    const char* choice;
    bool on;
  } cases[] = {
      {"", true, "cloud", true},
      {"", false, "", false},
      {"gemini", false, "gemini", true},
      {"none", true, "none", false},
      {"vosk-cn", nullptr, "vosk-cn", true},
      {"", "0", "0", false},
      {"", "false", "false", false},
      {"", "FALSE", "FALSE", true},
      {"None", nullptr, "None", true},
      {"", " none ", "none", false},
  };
  for (const auto& c : cases) {
    Json body = {{"model", c.model}};
    if (!c.transcribe.is_null()) body["transcribe"] = c.transcribe;
    const std::string choice = transcription_choice(read_fetch_request(body));
    EXPECT_EQ(choice, c.choice) << c.model << " " << c.transcribe;
    EXPECT_EQ(transcription_on(choice), c.on) << choice;
  }
}

// The choices of this machine (vosk-cn, tiny, base, small) go to the local
// service alone.
TEST(PickAsrProvider, MapsTheKnownChoicesExactly) {
  const struct {
    const char* choice;
    const char* hint;
  } cases[] = {
      {"tamsk", "tamsk"},     {"sensevoice", "tamsk"},    {"gemini", "gemini"},
      {"whisper", "whisper"}, {"whisper-api", "whisper"}, {"Gemini", "given"},
      {"cloud", "given"},     {"whisper_api", "given"},   {"", "given"},
      {"vosk-cn", "tamsk"},   {"tiny", "tamsk"},          {"base", "tamsk"},
      {"small", "tamsk"},     {"Tiny", "given"},
  };
  // Any choice not in the known set, including other casings ("Tiny", "Gemini") and "whisper_api"
  // with an underscore, yields the fallback passed as the second argument.
  for (const auto& c : cases) EXPECT_EQ(pick_asr_provider(c.choice, "given"), c.hint) << c.choice;
}

}  // namespace
}  // namespace lorvane::server
