/*
 * Tests yaml_scalar, which writes one string as a YAML value, either plain or double-quoted with
 * escapes, and push_yaml_field, which prefixes it with a key. The first test pins exact output for
 * each rule. The later tests check meaning rather than spelling: each written value is read back
 * by yaml-cpp and by PyYAML's safe loader, and must come back as the same string and as text. The
 * two shared lists split inputs into those that some reader would resolve to a number, infinity,
 * NaN or time stamp, which must be quoted, and near-misses that must stay plain.
 */
#include "note/yaml_scalar.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/json.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::note {
namespace {

TEST(YamlScalar, PlainOrQuoted) {
  struct Case {
    const char* name;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", "''"},
      {"none is not a reserved word", "none", "none"},
      {"subtitle state available", "available", "available"},
      {"subtitle state locked", "locked", "locked"},
      {"subtitle state listed", "listed", "listed"},
      {"plain word", "bilibili", "bilibili"},
      {"Chinese title", "中文标题：第一集", "中文标题：第一集"},
      {"y reads as true in YAML 1.1", "y", "\"y\""},
      {"Y reads as true in YAML 1.1", "Y", "\"Y\""},
      {"n reads as false in YAML 1.1", "n", "\"n\""},
      {"N reads as false in YAML 1.1", "N", "\"N\""},
      {"a longer word of y stays plain", "yy", "yy"},
      {"tag", "<pre>", "\"\\u003cpre>\""},
      {"comment inside", "a <!-- b", "\"a \\u003c!-- b\""},
      {"tag name beyond ASCII", "x<未知>", "\"x\\u003c未知>\""},
      {"a lone angle bracket stays plain", "a < b <3", "a < b <3"},
      {"no", "no", "\"no\""},
      {"On", "On", "\"On\""},
      {"True", "True", "\"True\""},
      {"NULL", "NULL", "\"NULL\""},
      {"Off", "Off", "\"Off\""},
      {"tilde", "~", "\"~\""},
      {"value key", "=", "\"=\""},
      {"merge key", "<<", "\"<<\""},
      {"equals inside stays plain", "a=b", "a=b"},
      {"longer run stays plain", "<<<", "<<<"},
      {"clock", "07:30", "\"07:30\""},
      {"date", "2024-05-01", "\"2024-05-01\""},
      {"decimal", "3.5", "\"3.5\""},
      {"negative", "-1", "\"-1\""},
      {"lone plus", "+", "\"+\""},
      {"exponent", "1e5", "\"1e5\""},
      {"hex", "0x1F", "\"0x1F\""},
      {"RFC 3339 stamp", "2024-05-01T20:00:00+08:00", "\"2024-05-01T20:00:00+08:00\""},
      {"exponent without a number", "1e", "1e"},
      {"hex without digits", "0x", "0x"},
      {"version", "v1.0", "v1.0"},
      {"address stays plain", "https://www.bilibili.com/video/BV1",
       "https://www.bilibili.com/video/BV1"},
      {"leading hyphen", "-a", "\"-a\""},
      {"leading number sign", "#tag", "\"#tag\""},
      {"leading blank", " a", "\" a\""},
      {"leading bracket", "[a]", "\"[a]\""},
      {"leading backtick", "`x`", "\"`x`\""},
      {"leading at sign", "@me", "\"@me\""},
      {"leading percent", "%x", "\"%x\""},
      {"trailing blank", "a ", "\"a \""},
      {"trailing colon", "a:", "\"a:\""},
      {"colon without blank", "a:b", "a:b"},
      {"colon and blank", "a: b", "\"a: b\""},
      {"blank and number sign", "a #b", "\"a #b\""},
      {"number sign without blank", "a#b", "a#b"},
      {"Windows path", "C:\\Users\\me", "\"C:\\\\Users\\\\me\""},
      {"line break", "a\nb", "\"a\\nb\""},
      {"carriage return and tab", "a\r\tb", "\"a\\r\\tb\""},
      {"double quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"single quote stays unescaped", "it's", "\"it's\""},
      {"U+0001",
       "a\x01"
       "b",
       "\"a\\u0001b\""},
      {"U+001F", "a\x1f", "\"a\\u001f\""},
      {"U+007F", "a\x7f", "\"a\\u007f\""},
      {"U+0085", "a\u0085b", "\"a\\u0085b\""},
      {"U+009F", "a\u009f", "\"a\\u009f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"line separator", "a\u2028b", "\"a\\u2028b\""},
      {"paragraph separator", "a\u2029", "\"a\\u2029\""},
      {"non-character U+FFFE", "a\ufffe", "\"a\\ufffe\""},
      {"non-character U+FFFF", "\uffff", "\"\\uffff\""},
      {"byte order mark stays plain", "a\ufeffb", "a\ufeffb"},
      {"non-control characters inside quotes stay", "中: 文\u00a0", "\"中: 文\u00a0\""},
  };
  // The case name, not the value, goes into the message, because many values hold control
  // characters.
  for (const Case& c : cases) EXPECT_EQ(yaml_scalar(c.value), c.expected) << c.name;
}

TEST(YamlScalar, PushYamlFieldKeepsKey) {
  std::vector<std::string> lines;
  // The value "a: b" needs quoting and "" gives '', so both quoting paths are shown to keep the
  // "key: " prefix.
  push_yaml_field(lines, "title", "a: b");
  push_yaml_field(lines, "owner", "");
  EXPECT_EQ(lines, (std::vector<std::string>{"title: \"a: b\"", "owner: ''"}));
}

// Every value a note may hold must read back as the same text in a real
// YAML reader, plain or quoted.
TEST(YamlScalar, ReadsBackWithYamlCpp) {
  // clang-format off
  const std::string values[] = {
      "", "a: b", "x #y", "#x", "\"q\"", "'s'", "back\\slash", "C:\\dir\\", "two\nlines",
      "cr\r\nlf", "tab\there", "a\x01" "b", "a\u0085b", "\u0085", "a\x7f", "-", "- item",
      "yes", "On", "07:30", "~", "null", "中文标题", "a\u2028b", "\u2029", "x\uffff",
      "a\ufeffb", "\u00a0lead", "trail\u3000", "? q", ": c", "[x", "{x", "x}", "*ref",
      "&anchor", "!tag", "|", ">", "a,b", "... x", "---", "%YAML", "@x", "`x", "1e5", "0x1F",
      "=", "<<", std::string("nul\0inside", 10)};
  // clang-format on
  for (const std::string& value : values) {
    // Each value is wrapped in a one-key mapping so that it is parsed in the same position it
    // takes in front matter.
    const std::string line = "k: " + yaml_scalar(value);
    YAML::Node node;
    // ASSERT rather than EXPECT ends the test at the first value that fails to parse, since the
    // checks after it would index an invalid node.
    ASSERT_NO_THROW(node = YAML::Load(line)) << line;
    // A plain value such as "- item" or "[x" could otherwise turn into a sequence or a flow
    // collection instead of a scalar.
    ASSERT_TRUE(node["k"].IsScalar()) << line;
    EXPECT_EQ(node["k"].Scalar(), value) << line;
  }
}

// Values that YAML readers resolve to numbers, infinities, NaN or time
// stamps when they stand plain (PyYAML by YAML 1.1, other readers by the 1.2
// core schema), and values next to them that every reader keeps as text.
// clang-format off
const std::string kNonTextValues[] = {
    "0x1F", "+0x1f", "0x_1F", "0o17", "0b1010", "-0b1", "0_7", "1_000", "+1_000", "1_", "1e5",
    "+1e5", "1E5", "6.02e23", "6.02e+23", "1.5E-3", ".5e3", "1.e5", "1_0.5", ".inf", "+.inf",
    "-.Inf", ".INF", ".NaN", ".nan", ".NAN", "1_0:30", "2024-05-01 20:05:09",
    "2024-5-1t1:02:03", "2024-05-01T20:05:09.25Z", "2024-05-01 20:05:09 +08",
    "2024-05-01T20:00:00+08:00", "2024-05-01\t20:05:09"};
// Near-misses: each is one character, prefix or suffix away from a resolvable form, so it must
// stay plain and not be quoted too eagerly.
const std::string kTextValues[] = {
    "1e", "0x", "v1.0", "中文标题：第一集", "0xG", "1e5x", "e5", "inf", "nan", ".infinity",
    "0o8", "0b2", "_1", "1_000x", "2024-05-01T20:05", "12:34:56x", "1.0.0-beta", "3D", "x1e5",
    "Ox1F", "0x1F 版", "2024-05-01 下午", ".5x"};
// clang-format on

TEST(YamlScalar, NumbersAndStampsOfReadersAreQuotedOtherTextStaysPlain) {
  // Quoting alone is not enough; the checks that follow make sure the quoted form still reads back
  // as the same text.
  for (const std::string& value : kNonTextValues) {
    const std::string written = yaml_scalar(value);
    EXPECT_EQ(written.front(), '"') << value;
    // A quoted scalar carries the non-specific tag "!": every schema reads a text.
    const YAML::Node node = YAML::Load("k: " + written)["k"];
    EXPECT_EQ(node.Tag(), "!") << value;
    EXPECT_EQ(node.Scalar(), value);
  }
  // Near-misses must be written back unchanged, with no quotes.
  for (const std::string& value : kTextValues) EXPECT_EQ(yaml_scalar(value), value) << value;
}

// The front matter is read by Python tools too: PyYAML's safe loader must
// read every value back as the same text.
TEST(YamlScalar, ReadsBackAsTextWithPyYaml) {
  // The temporary directory holds the document that the external python3 process reads.
  fakes::TempDir temp;
  std::vector<std::string> values(std::begin(kNonTextValues), std::end(kNonTextValues));
  values.insert(values.end(), std::begin(kTextValues), std::end(kTextValues));
  // Extra values cover reserved words, indicators and escapes that are not in either shared list,
  // so one PyYAML run checks them all.
  for (const char* more : {"", "yes", "Off", "~", "null", "07:30", "2024-05-01", "3.5", "-1", "+",
                           "=", "<<", "a: b", "#x", "a\u2028b", "x\uffff", "C:\\dir\\"}) {
    values.emplace_back(more);
  }
  std::string document;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Keys k0, k1, ... follow the vector index, so each value read back can be matched to its
    // input by position.
    document += fmt::format("k{}: {}\n", i, yaml_scalar(values[i]));
  }
  const std::filesystem::path file = temp.path() / "front.yaml";
  fakes::write_file(file, document);
  // Each value as [type name, value as JSON text], keyed as written.
  const std::string command = fmt::format(
      "python3 -c 'import json, sys, yaml\n"
      "d = yaml.safe_load(open(sys.argv[1], encoding=\"utf-8\"))\n"
      "print(json.dumps({{k: [type(v).__name__, v if isinstance(v, str) else repr(v)]"
      " for k, v in d.items()}}))' '{}'",
      file.string());
  // pclose is the deleter, so the pipe is closed even if an assertion returns early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // Reads until fread returns 0, so output larger than the buffer is collected in full.
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
    output.append(buffer, got);
  }
  // The pipe is released before pclose so the deleter does not close it a second time. A non-zero
  // status covers a missing python3, a missing yaml module or a document PyYAML rejects.
  ASSERT_EQ(::pclose(pipe.release()), 0) << "python3 with PyYAML could not read\n" << document;
  auto read = parse_json(output);
  ASSERT_TRUE(read) << output;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each entry must be exactly ["str", value]; a different type name or altered text fails, and
    // the written form is shown next to the input.
    const Json& item = (*read)[fmt::format("k{}", i)];
    EXPECT_EQ(item, Json::array({"str", values[i]}))
        << values[i] << " written as " << yaml_scalar(values[i]);
  }
}

}  // namespace
}  // namespace lorvane::note
