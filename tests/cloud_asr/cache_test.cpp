/*
 * Tests the transcript cache: how provider, model and video identifiers become file names kept
 * inside one folder, which environment variables choose that folder, and how transcripts are
 * written as compact JSON and read back, strictly first and then leniently. CacheTest clears the
 * module's variables and points LORVANE_CACHE at a fresh temporary folder, so its reads and writes
 * all land there. DefaultCacheFolderTest leaves the variables unset and sets only TMPDIR, to check
 * when the shared default folder is refused. Later tests cover misses on odd files, the size
 * bound, refused or failed writes, and readers racing a writer.
 */
#include "cloud_asr/cache.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud_asr/asr_test_env.hpp"
#include "fakes/test_support.hpp"

namespace lorvane::cloud_asr {
namespace {

namespace fs = std::filesystem;
using bilibili::Cue;

// Every test runs with the module's variables cleared and the cache folder
// pointed into a fresh temporary folder.
class CacheTest : public ::testing::Test {
 protected:
  // dir_ is declared before cleared_ and env_, so it already exists when the body calls folder().
  // The module's variables are cleared first, and only then is LORVANE_CACHE set.
  CacheTest() : cleared_(test_env::clear_asr_env()) {
    env_.set("LORVANE_CACHE", folder().string());
  }
  fs::path folder() const { return dir_.path() / "cache"; }
  // Builds the name the tests expect, <bvid>_p<page>_<key>.json; ("BV1", 2, "k") gives
  // BV1_p2_k.json. It does no escaping, so it matches only names made of safe characters.
  fs::path file(std::string_view bvid, std::uint64_t page, std::string_view key) const {
    return folder() /
           (std::string(bvid) + "_p" + std::to_string(page) + "_" + std::string(key) + ".json");
  }
  // Puts raw content where a lookup of ("BV1", 1, "k") will look, making the folder first because
  // the fixture does not.
  void put(const std::string& content) {
    fs::create_directories(folder());
    fakes::write_file(file("BV1", 1, "k"), content);
  }

  fakes::TempDir dir_;
  fakes::ScopedEnv cleared_;
  fakes::ScopedEnv env_;
};

struct SafeCase {
  std::string text;
  std::string expected;
};

// Each character outside the kept ASCII set becomes one underscore, counted per character and not
// per byte. The two Chinese characters give "__", the four-byte emoji gives one "_", and the lone
// \xFF byte gives one "_". Dots, hyphens and underscores stay; slash, colon, backslash, space and
// tab are replaced.
TEST(CacheSafeText, KeepsTheSafeAsciiSetAndCharacterCount) {
  const SafeCase cases[] = {
      {"BV1xx411c7mD", "BV1xx411c7mD"},
      {"gemini-2.5-flash_x", "gemini-2.5-flash_x"},
      {"org/model:v1", "org_model_v1"},
      {"模型-1", "__-1"},
      {"a b\tc", "a_b_c"},
      {"\U0001F600", "_"},
      {"..\\..", ".._.."},
      {"bad\xFF", "bad_"},
      {"", ""},
  };
  for (const SafeCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cache_safe_text(c.text), c.expected);
  }
}

// The key is cloud-<provider>-<model>, with only the model passed through cache_safe_text.
TEST(CacheKey, NamesProviderAndSafeModel) {
  EXPECT_EQ(cache_key("gemini", "gemini-2.5-flash"), "cloud-gemini-gemini-2.5-flash");
  EXPECT_EQ(cache_key("tamsk", "sensevoice-local"), "cloud-tamsk-sensevoice-local");
  EXPECT_EQ(cache_key("whisper", "whisper-1"), "cloud-whisper-whisper-1");
  // Models that differ only in unsafe characters share a key.
  EXPECT_EQ(cache_key("whisper", "org/m:1"), cache_key("whisper", "org:m/1"));
  EXPECT_EQ(cache_key("whisper", "语音"), "cloud-whisper-__");
}

// Both the identifier and the key go through the safe-text rule. "../x" becomes ".._x", and
// because slashes are replaced, no path part can be added; a name of bare dots stays a file name
// inside the folder.
TEST_F(CacheTest, FilePathInTheCacheFolder) {
  EXPECT_EQ(cache_file_path("B", 2, cache_key("gemini", "gemini-2.5-flash")),
            folder() / "B_p2_cloud-gemini-gemini-2.5-flash.json");
  // Neither the identifier nor the key can leave the folder.
  const fs::path escaped = cache_file_path("../x", 1, "../../evil");
  EXPECT_EQ(escaped.parent_path(), folder());
  EXPECT_EQ(escaped.filename(), ".._x_p1_.._.._evil.json");
}

struct DirCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> env;
  std::optional<std::string> expected;  // nothing: the default under TMPDIR
};

// LORVANE_CACHE wins over PELTHORN_CACHE, and SUNDARO_CACHE is looked at third. Values are
// trimmed, including U+3000, and a value that is blank after trimming counts as unset. Relative
// paths are returned unchanged. With nothing set, the result is TMPDIR/lorvane-asr-cache.
TEST(CacheDir, FirstSetVariableElseTheTemporaryFolder) {
  fakes::TempDir temporary;
  const DirCase cases[] = {
      {"LORVANE_CACHE", {{"LORVANE_CACHE", "/a"}, {"PELTHORN_CACHE", "/b"}}, "/a"},
      {"blank LORVANE_CACHE", {{"LORVANE_CACHE", " \u3000"}, {"PELTHORN_CACHE", "/b"}}, "/b"},
      {"SUNDARO_CACHE third", {{"SUNDARO_CACHE", " /c "}}, "/c"},
      {"relative path kept", {{"PELTHORN_CACHE", "rel/dir"}}, "rel/dir"},
      {"nothing set", {}, std::nullopt},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case starts from a freshly cleared set of variables.
    auto env = test_env::clear_asr_env();
    env.set("TMPDIR", temporary.path().string());
    for (const auto& [name, value] : c.env) env.set(name, value);
    const fs::path expected =
        c.expected ? fs::path(*c.expected) : temporary.path() / "lorvane-asr-cache";
    EXPECT_EQ(cache_dir(), expected);
  }
}

// The default folder in a temporary folder that other users share.
class DefaultCacheFolderTest : public ::testing::Test {
 protected:
  DefaultCacheFolderTest() : env_(test_env::clear_asr_env()) {
    env_.set("TMPDIR", temporary_.path().string());
  }
  fs::path folder() const { return temporary_.path() / "lorvane-asr-cache"; }
  fs::path elsewhere() const { return temporary_.path() / "elsewhere"; }
  // A folder made by someone else, holding a transcript they planted.
  void plant(const fs::path& where) {
    fs::create_directories(where);
    // cache_file_name gives the bare name, so the planted file sits exactly where a lookup of page
    // 1 would look if the folder were accepted.
    fakes::write_file(where / cache_file_name("BV1", 1, "k"),
                      R"({"bvid":"BV1","page":1,"cues":[{"s":0,"e":1,"t":"planted"}]})");
  }
  // Unavailable: a miss, and a write leaves nothing new anywhere.
  void expect_unavailable(const fs::path& inspected) {
    EXPECT_FALSE(read_cached_transcript("BV1", 1, "k"));
    EXPECT_FALSE(write_cached_transcript("BV1", 2, "k", "zh", {{0, 1, "mine"}}));
    EXPECT_FALSE(fs::exists(inspected / cache_file_name("BV1", 2, "k")));
  }

  fakes::TempDir temporary_;
  fakes::ScopedEnv env_;
};

// A lookup alone must not create the default folder. The first write makes the folder 0700 and the
// file 0600. Masking with perms::all drops the sticky and set-id bits before the comparison.
TEST_F(DefaultCacheFolderTest, IsCreatedPrivateOnTheFirstWrite) {
  EXPECT_FALSE(read_cached_transcript("BV1", 1, "k"));
  EXPECT_FALSE(fs::exists(folder()));  // not created by a lookup
  ASSERT_TRUE(write_cached_transcript("BV1", 1, "k", "zh", {{0, 1, "mine"}}));
  EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder() / cache_file_name("BV1", 1, "k")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_cached_transcript("BV1", 1, "k"), (Transcript{"zh", {{0, 1, "mine"}}}));
}

// The default name is a symbolic link to a folder with a planted transcript. The cache must
// neither read through the link nor write through it.
TEST_F(DefaultCacheFolderTest, ALinkAtTheNameIsNotUsed) {
  plant(elsewhere());
  fs::create_directory_symlink(elsewhere(), folder());
  expect_unavailable(elsewhere());
}

TEST_F(DefaultCacheFolderTest, AFolderOthersMayWriteToIsNotUsed) {
  // One pass with others-write and one with group-write. The folder is removed after each pass, so
  // the next pass starts from a newly made one.
  for (const fs::perms open_to : {fs::perms::others_write, fs::perms::group_write}) {
    plant(folder());
    fs::permissions(folder(), fs::perms::owner_all | open_to);
    expect_unavailable(folder());
    fs::remove_all(folder());
  }
}

TEST_F(DefaultCacheFolderTest, AFolderOfAnotherUserIsNotUsed) {
  // Giving a folder to another owner needs root. The mode grants group and others read and search
  // but no write, so ownership is the only thing refused.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  plant(folder());
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  expect_unavailable(folder());
}

// A folder the user names is their choice and is used as it is.
TEST_F(DefaultCacheFolderTest, AFolderNamedByTheVariableIsUsedAsItIs) {
  // The folder is opened to everyone, which the default location would refuse. Yet once the
  // variable names it, both the planted read and a new write succeed.
  plant(elsewhere());
  fs::permissions(elsewhere(), fs::perms::all);
  env_.set("LORVANE_CACHE", elsewhere().string());
  EXPECT_TRUE(read_cached_transcript("BV1", 1, "k"));
  EXPECT_TRUE(write_cached_transcript("BV1", 2, "k", "zh", {{0, 1, "mine"}}));
}

TEST_F(CacheTest, WritesCompactlyInDeclaredOrder) {
  const auto path = write_cached_transcript("BV1", 2, "cloud-gemini-gemini-2.5-flash", "zh",
                                            {{0, 1.5, "你好"}, {1.5, 3, "a \"q\" \\ \n\x01"}});
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, file("BV1", 2, "cloud-gemini-gemini-2.5-flash"));
  EXPECT_EQ(
      fakes::read_file(*path),
      R"({"bvid":"BV1","page":2,"model":"cloud-gemini-gemini-2.5-flash","language":"zh",)"
      R"("cues":[{"s":0.0,"e":1.5,"t":"你好"},{"s":1.5,"e":3.0,"t":"a \"q\" \\ \n\u0001"}]})");
}

// Each case must read back bit for bit, both through read_cache_strict on the file's bytes and
// through the normal lookup. For example, 0.1 + 0.2 must return as 0.30000000000000004, so the
// writer must print enough digits. An empty language is stored so that it reads back as unknown.
TEST_F(CacheTest, WrittenFilesReadBackExactlyByTheStrictReading) {
  struct RoundTrip {
    const char* name;
    std::string language;
    std::vector<Cue> cues;
    std::string expected_language;
  };
  const RoundTrip cases[] = {
      {"awkward floats",
       "zh",
       {{0.1 + 0.2, 1.0 / 3.0, "a"},
        {3723.5, 1e21, "b"},
        {5e-324, 1.7976931348623157e308, "c"},
        {-2.5, 1e-7, "d"}},
       "zh"},
      {"no cues", "en", {}, "en"},
      {"empty language", "", {{1, 2, "x"}}, "unknown"},
      {"text escapes", "ja", {{0, 1, "\"\\/\b\f\n\r\t\x1F 中文 \U0001F600"}}, "ja"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write_cached_transcript("BV1", 1, "k", c.language, c.cues);
    ASSERT_TRUE(path);
    const Transcript expected{c.expected_language, c.cues};
    EXPECT_EQ(read_cache_strict(fakes::read_file(*path)), expected);
    EXPECT_EQ(read_cached_transcript("BV1", 1, "k"), expected);
  }
}

struct ContentCase {
  const char* name;
  std::string content;
  bool strict;                         // the strict reading accepts it
  std::optional<Transcript> expected;  // the combined result
};

// Cases come in three groups: those the strict reading accepts, those only the lenient fallback
// accepts, and those both reject. A missing language reads as zh strictly but unknown leniently.
// An empty language reads as unknown strictly but stays empty leniently. A page that is negative,
// fractional or has an exponent fails the strict reading.
std::vector<ContentCase> content_cases() {
  const std::vector<Cue> one = {{1, 2, "x"}};
  // 600 levels of nesting is past the parser's depth limit, and the 100 levels in nested are under
  // it.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string nested = std::string(100, '[') + std::string(100, ']');
  // Leniently, the short cue names s, e and t are used whenever present, even beside long names of
  // the wrong type. A short name of the wrong type makes a miss instead of falling back. Cues
  // written as arrays pass only the strict reading.
  return {
      {"own form",
       R"({"bvid":"B","page":1,"model":"k","language":"en","cues":[{"s":1,"e":2,"t":"x"}]})", true,
       Transcript{"en", one}},
      {"other order, unknown keys, white space",
       " \t\r\n{\"cues\":[{\"t\":\"x\",\"e\":2,\"s\":1,\"w\":[1]}],\"page\":0,\"extra\":{\"a\":1},"
       "\"bvid\":\"B\"}\n",
       true, Transcript{"zh", one}},
      {"no language reads zh", R"({"bvid":"B","page":1,"cues":[]})", true, Transcript{"zh", {}}},
      {"empty language reads unknown", R"({"bvid":"B","page":1,"language":"","cues":[]})", true,
       Transcript{"unknown", {}}},
      {"record as array, cue as array", R"(["B",1,"k","ja",[[1,2,"x"]]])", true,
       Transcript{"ja", one}},
      {"cue as array in the object form", R"({"bvid":"B","page":1,"cues":[[1,2.0,"x"]]})", true,
       Transcript{"zh", one}},
      {"page written -0 is zero", R"({"bvid":"B","page":-0,"cues":[]})", true,
       Transcript{"zh", {}}},
      {"nesting below the limit in an unknown key",
       R"({"bvid":"B","page":1,"cues":[],"x":)" + nested + "}", true, Transcript{"zh", {}}},
      // Lenient only.
      {"no bvid", R"({"page":1,"language":"en","cues":[{"s":1,"e":2,"t":"x"}]})", false,
       Transcript{"en", one}},
      {"page as a string", R"({"bvid":"B","page":"1","language":"en","cues":[]})", false,
       Transcript{"en", {}}},
      {"negative page", R"({"bvid":"B","page":-1,"cues":[]})", false, Transcript{"unknown", {}}},
      {"page with a fraction", R"({"bvid":"B","page":1.0,"cues":[]})", false,
       Transcript{"unknown", {}}},
      {"page with an exponent", R"({"bvid":"B","page":1e0,"cues":[]})", false,
       Transcript{"unknown", {}}},
      {"lenient keeps an empty language", R"({"language":"","cues":[]})", false,
       Transcript{"", {}}},
      {"lenient without language", R"({"cues":[]})", false, Transcript{"unknown", {}}},
      {"language not a string", R"({"bvid":"B","page":1,"language":5,"cues":[]})", false,
       Transcript{"unknown", {}}},
      {"model null", R"({"bvid":"B","page":1,"model":null,"language":"en","cues":[]})", false,
       Transcript{"en", {}}},
      {"long cue names", R"({"language":"en","cues":[{"start":1,"end":2,"text":"x"}]})", false,
       Transcript{"en", one}},
      {"short names win", R"({"cues":[{"s":1,"start":"a","e":2,"end":null,"t":"x","text":0}]})",
       false, Transcript{"unknown", one}},
      {"repeated top-level key", R"({"bvid":"B","bvid":"B","page":1,"cues":[]})", false,
       Transcript{"unknown", {}}},
      {"repeated key inside a cue",
       R"({"bvid":"B","page":1,"language":"en","cues":[{"s":9,"s":1,"e":2,"t":"x"}]})", false,
       Transcript{"en", one}},
      // Misses.
      {"start as a string", R"({"language":"en","cues":[{"start":"1","end":2,"text":"x"}]})", false,
       std::nullopt},
      {"short name of the wrong type does not fall back",
       R"({"cues":[{"s":"1","start":1,"e":2,"t":"x"}]})", false, std::nullopt},
      {"cue missing its text", R"({"cues":[{"s":1,"e":2}]})", false, std::nullopt},
      {"cue not an object", R"({"cues":[[1,2,"x"]]})", false, std::nullopt},
      {"cue array of four", R"({"bvid":"B","page":1,"cues":[[1,2,"x",4]]})", false, std::nullopt},
      {"cues not an array", R"({"bvid":"B","page":1,"cues":{}})", false, std::nullopt},
      {"no cues", R"({"bvid":"B","page":1})", false, std::nullopt},
      {"record array of four", R"(["B",1,"k",[]])", false, std::nullopt},
      {"trailing text", R"({"cues":[]} x)", false, std::nullopt},
      {"two values", R"({"cues":[]}{"cues":[]})", false, std::nullopt},
      {"NUL after the value", std::string(R"({"cues":[]})") + '\0', false, std::nullopt},
      {"NUL after a strict record", std::string(R"({"bvid":"B","page":1,"cues":[]})") + '\0', false,
       std::nullopt},
      {"byte order mark", "\xEF\xBB\xBF{\"bvid\":\"B\",\"page\":1,\"cues\":[]}", false,
       std::nullopt},
      {"no-break space around", "\u00A0{\"cues\":[]}", false, std::nullopt},
      {"invalid UTF-8 in a string", "{\"language\":\"\xC3\x28\",\"cues\":[]}", false, std::nullopt},
      {"truncated", R"({"bvid":"B","page":1,"cues":[{"s":1,"e":2,"t":"x"})", false, std::nullopt},
      {"number out of range", R"({"cues":[{"s":1e400,"e":2,"t":"x"}]})", false, std::nullopt},
      {"nested too deep", R"({"bvid":"B","page":1,"cues":[],"x":)" + deep + "}", false,
       std::nullopt},
      {"empty file", "", false, std::nullopt},
      {"null", "null", false, std::nullopt},
  };
}

TEST_F(CacheTest, StrictThenLenientReading) {
  for (const ContentCase& c : content_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_cache_strict(c.content).has_value(), c.strict);
    put(c.content);
    EXPECT_EQ(read_cached_transcript("BV1", 1, "k"), c.expected);
  }
}

// A missing file, a folder at the file's path, and a named pipe are all misses. The pipe has no
// writer, so a blocking open for reading would hang the test.
TEST_F(CacheTest, UnreadableFilesAreMisses) {
  EXPECT_FALSE(read_cached_transcript("BV1", 1, "k"));  // no file, no folder
  fs::create_directories(file("BV1", 1, "k"));          // a folder of that name
  EXPECT_FALSE(read_cached_transcript("BV1", 1, "k"));
  const fs::path fifo = file("BV1", 2, "k");  // a pipe: must not block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_cached_transcript("BV1", 2, "k"));
}

TEST_F(CacheTest, FilesAboveTheSizeBoundAreNotRead) {
  // Valid JSON padded with white space to one byte over the bound.
  std::string content = R"({"bvid":"B","page":1,"cues":[]})";
  // The padding keeps the JSON valid, so a refusal can only come from the byte count of the file.
  content.resize(kMaxCacheFileBytes + 1, ' ');
  put(content);
  EXPECT_FALSE(read_cached_transcript("BV1", 1, "k"));
}

TEST_F(CacheTest, CreatesMissingFolders) {
  env_.set("LORVANE_CACHE", (dir_.path() / "a" / "b" / "c").string());
  const auto path = write_cached_transcript("BV1", 1, "k", "zh", {{0, 1, "x"}});
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir_.path() / "a" / "b" / "c");
  EXPECT_TRUE(read_cached_transcript("BV1", 1, "k"));
}

// A regular file stands where a folder must be made, so the write gives nothing and that file is
// left unchanged.
TEST_F(CacheTest, FolderThatCannotBeMadeGivesNothing) {
  fakes::write_file(dir_.path() / "plain", "a regular file");
  env_.set("LORVANE_CACHE", (dir_.path() / "plain" / "cache").string());
  EXPECT_FALSE(write_cached_transcript("BV1", 1, "k", "zh", {{0, 1, "x"}}));
  EXPECT_FALSE(read_cached_transcript("BV1", 1, "k"));
  EXPECT_EQ(fakes::read_file(dir_.path() / "plain"), "a regular file");
}

// A cue with an infinite end or a NaN start refuses the whole write. Page 1 keeps its earlier
// content, and page 2 is never created.
TEST_F(CacheTest, NonFiniteTimesAreNotStored) {
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(write_cached_transcript("BV1", 1, "k", "zh", {{0, 1, "good"}}));
  EXPECT_FALSE(write_cached_transcript("BV1", 1, "k", "zh", {{0, inf, "bad"}}));
  EXPECT_FALSE(write_cached_transcript("BV1", 2, "k", "zh", {{std::nan(""), 1, "bad"}}));
  EXPECT_EQ(read_cached_transcript("BV1", 1, "k"), (Transcript{"zh", {{0, 1, "good"}}}));
  EXPECT_FALSE(fs::exists(file("BV1", 2, "k")));
}

// Lowers the file size limit of the process for the scope, so that writes
// beyond it fail (with SIGXFSZ ignored) the way a full disk makes them fail.
class ScopedFileSizeLimit {
 public:
  // The current limit and handler are saved first, so the destructor can restore both. Only the
  // soft limit is lowered; with SIGXFSZ ignored, an oversized write fails with EFBIG instead of
  // ending the process.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

// The earlier file must still read back, and the folder must hold only that one entry. The inner
// block restores the limit before these checks run.
TEST_F(CacheTest, FailedWriteKeepsThePreviousFile) {
  const Transcript good{"zh", {{0, 1, "good"}}};
  ASSERT_TRUE(write_cached_transcript("BV1", 1, "k", good.language, good.cues));
  const std::vector<Cue> big(200, Cue{1, 2, "a longer line of text that does not fit"});
  {
    ScopedFileSizeLimit limit(256);
    EXPECT_FALSE(write_cached_transcript("BV1", 1, "k", "zh", big));
  }
  EXPECT_EQ(read_cached_transcript("BV1", 1, "k"), good);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

// One thread rewrites the file 60 times, alternating the 5-cue and 300-cue versions. This thread
// reads until the writer is done and at least 20 times. A read that returns nothing, or cues
// matching neither version, counts as a miss.
TEST_F(CacheTest, ReadersNeverSeeAHalfWrittenFile) {
  const std::vector<Cue> a(300, Cue{1.25, 2.5, "第一个版本的较长文字"});
  const std::vector<Cue> b(5, Cue{3, 4, "short"});
  ASSERT_TRUE(write_cached_transcript("BV1", 1, "k", "zh", a));
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < 60; ++i) write_cached_transcript("BV1", 1, "k", "zh", i % 2 ? a : b);
    writing = false;
  });
  int reads = 0;
  int misses = 0;
  while (writing || reads < 20) {
    const auto read = read_cached_transcript("BV1", 1, "k");
    ++reads;
    if (!read || (read->cues != a && read->cues != b)) ++misses;
  }
  writer.join();
  EXPECT_EQ(misses, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace lorvane::cloud_asr
