/*
 * Checks build_note_markdown section by section: the front-matter keys and their order, the rows
 * of the information table, and the sections for description, parts, collection, transcript and
 * keyframes. It also covers the notices written when there is no transcript. Each test starts from
 * bare_video and fixed_options, changes a few fields, and reads the note back through the
 * fixture's readers for lines, keys, rows and sections.
 */
#include "note/note_markdown.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "note_fixture.hpp"

namespace lorvane::note {
namespace {

using bilibili::Cue;
using bilibili::SubtitleInfo;
using bilibili::VideoInfo;
using namespace testing;

using Lines = std::vector<std::string>;

// The page address for bare_video's bvid, as the note writes it in the link row and the url key.
const std::string kUrl = "https://www.bilibili.com/video/BV1xx411c7mD";

// A note with no cue list, language "none" and no frames, so only the video fields and the options
// shape it.
std::string note_of(const VideoInfo& v, const NoteOptions& options = fixed_options()) {
  return build_note_markdown(v, std::nullopt, options, "none", std::nullopt);
}

// Inherits the fixture that installs the real default endpoints for each test, so kUrl and the
// space links are exact.
class NoteMarkdownTest : public NoteTest {};

// With no optional fields, the front matter has exactly fourteen keys and the table has six rows.
// The 字幕 section holds the two-line notice about local transcription, and the note ends with a
// single line feed after that notice.
TEST_F(NoteMarkdownTest, BareVideoHasOnlyTheFixedParts) {
  const std::string note = note_of(bare_video());
  EXPECT_EQ(front_keys(note), (Lines{"title", "platform", "bvid", "aid", "url", "owner", "duration",
                                     "duration_seconds", "published", "published_at", "fetched",
                                     "language", "subtitle", "tags"}));
  const Lines lines = split_lines(note);
  // fm counts the front-matter lines. Adding 2 skips the opening and closing "---" lines, so head
  // starts at the blank line before the title and takes the thirteen lines from there through the
  // 字幕 row.
  const std::size_t fm = split_lines(front_matter_text(note)).size();
  const Lines head(lines.begin() + static_cast<long>(fm) + 2,
                   lines.begin() + static_cast<long>(fm) + 15);
  EXPECT_EQ(head,
            (Lines{"", "# Plain title", "", "## 视频信息", "", "| 项目 | 内容 |", "| --- | --- |",
                   "| 链接 | " + kUrl + " |", "| UP 主 | Owner |", "| 时长 | 12:34 |",
                   "| 发布 | 2024-05-01 20:05 |", "| 抓取 | 2024-06-02 |", "| 字幕 | 无 |"}));
  // The six rows are link, owner, duration, published, fetched and subtitle.
  EXPECT_EQ(table_rows(note).size(), 6u);
  EXPECT_EQ(section(note, "## 字幕"),
            (Lines{"", "> 这个视频没有可用字幕。装了 `faster-whisper` 和 `yt-dlp` 后，",
                   "> 可以用 `lorvane fetch --whisper` 在本地转写。"}));
  EXPECT_TRUE(note.ends_with("在本地转写。\n"));
  EXPECT_FALSE(note.ends_with("\n\n"));
}

// Duration 754 s is written as "12:34". The publish time 1714565109 is shown at +08:00 in three
// forms: a full ISO time with offset, a quoted date, and a table time cut to minutes.
TEST_F(NoteMarkdownTest, TimesAndDates) {
  VideoInfo v = bare_video();
  const std::string note = note_of(v);
  for (const char* line : {"duration: \"12:34\"", "duration_seconds: 754",
                           "published: \"2024-05-01\"", "published_at: 2024-05-01T20:05:09+08:00",
                           "fetched: \"2024-06-02\"", "| 发布 | 2024-05-01 20:05 |"}) {
    EXPECT_TRUE(has_line(note, line)) << line;
  }
  // 17:00 UTC is already the next day at the platform's own offset.
  v.published = *at_offset(1714582800, bilibili::PLATFORM_UTC_OFFSET_SECONDS);
  // 1714582800 is 61200 s, or 17 hours, after 2024-05-01 00:00 UTC. Adding 8 hours gives 01:00 on
  // May 2, so the date key and the table row both move to May 2.
  const std::string late = note_of(v);
  EXPECT_TRUE(has_line(late, "published: \"2024-05-02\"")) << late;
  EXPECT_TRUE(has_line(late, "published_at: 2024-05-02T01:00:00+08:00")) << late;
  EXPECT_TRUE(has_line(late, "| 发布 | 2024-05-02 01:00 |")) << late;
}

// With no options, the fetched date is today's local date. Reading today before and after the
// build and accepting either keeps the check valid across midnight. The language argument is
// written as given.
TEST_F(NoteMarkdownTest, FetchDateDefaultsToTodayLocal) {
  const std::string before = format_date(local_today());
  const std::string note =
      build_note_markdown(bare_video(), std::nullopt, std::nullopt, "zh", std::nullopt);
  const std::string after = format_date(local_today());
  const bool today =
      has_line(note, "fetched: \"" + before + "\"") || has_line(note, "fetched: \"" + after + "\"");
  EXPECT_TRUE(today) << note;
  EXPECT_TRUE(has_line(note, "| 抓取 | " + before + " |") ||
              has_line(note, "| 抓取 | " + after + " |"));
  EXPECT_TRUE(has_line(note, "language: zh"));
}

// One scenario: change edits a fresh video and fresh options, then every line in present must
// appear in the note and no line in absent may appear.
struct Variant {
  const char* name;
  std::function<void(VideoInfo&, NoteOptions&)> change;
  Lines present;  // lines that must appear
  Lines absent;   // lines that must not appear
};

// Each variant flips one condition that adds or drops front-matter keys or table rows. Lines are
// matched whole, so a key written with any other value counts as absent.
TEST_F(NoteMarkdownTest, ConditionalKeysAndRows) {
  // Replaces the parts with five parts numbered 1 to 5, each 60 s long and named after its number.
  const auto five_parts = [](VideoInfo& v) {
    v.pages.clear();
    for (std::uint64_t p = 1; p <= 5; ++p)
      v.pages.push_back({p, 100 + p, "第" + std::to_string(p) + "集", 60});
  };
  // Two tracks, the first locked when the flag is set. subtitle_languages lists the track names,
  // not the language codes.
  const auto tracks = [](VideoInfo& v, bool locked) {
    v.subtitles = {SubtitleInfo{"ai-zh", "中文（自动生成）", locked},
                   SubtitleInfo{"en", "English", false}};
  };
  const Variant variants[] = {
      {"one staff member: no staff key, no row",
       [](VideoInfo& v, NoteOptions&) {
         // A single staff member writes neither the staff key nor the 制作团队 row.
         v.staff = {{"甲", "UP主", "", 1}};
       },
       {},
       {"staff:", "- mid: 1"}},
      {"two staff members: key and row",
       [](VideoInfo& v, NoteOptions&) {
         // From two staff members on, each gets mid, name and title entries, and an empty title is
         // written as ''. The row lists the names, adding a title in full-width brackets only
         // where one exists.
         v.staff = {{"甲", "UP主", "", 1}, {"乙", "", "", 2}};
       },
       {"staff:", "- mid: 1", "  name: 甲", "  title: UP主", "- mid: 2", "  name: 乙",
        "  title: ''", "| 制作团队 | 甲（UP主）、乙 |"},
       {}},
      {"page 3 of 5: key and row",
       [&](VideoInfo& v, NoteOptions& o) {
         five_parts(v);
         // Page 3 of 5 writes both the page key and the 分P row, naming the part as "P3" followed
         // by its title.
         o.page = 3;
       },
       {"page: P3 第3集", "| 分P | P3 第3集 |"},
       {}},
      {"page 1 of 5: row only",
       [&](VideoInfo& v, NoteOptions& o) {
         five_parts(v);
         // The page key is written only when the requested page is above 1, and it names the part
         // actually chosen. The 分P row appears whenever there is more than one part. So page 1 and
         // page 0 give only the row, page 9 of 5 names P5, and page 2 of a one-part video gives
         // only the key.
         o.page = 1;
       },
       {"| 分P | P1 第1集 |"},
       {"page: P1 第1集"}},
      {"page 9 of 5 selects the last part",
       [&](VideoInfo& v, NoteOptions& o) {
         five_parts(v);
         o.page = 9;
       },
       {"page: P5 第5集", "| 分P | P5 第5集 |"},
       {}},
      {"page 0 counts as 1",
       [&](VideoInfo& v, NoteOptions& o) {
         five_parts(v);
         o.page = 0;
       },
       {"| 分P | P1 第1集 |"},
       {"page: P1 第1集"}},
      {"page 2 of a one-part video writes the key only",
       [](VideoInfo&, NoteOptions& o) { o.page = 2; },
       {"page: P1 Plain title"},
       {"| 分P | P1 Plain title |"}},
      {"owner mid links the owner",
       [](VideoInfo& v, NoteOptions&) { v.owner_mid = 42; },
       {"owner_mid: 42", "| UP 主 | [Owner](https://space.bilibili.com/42) |"},
       {"| UP 主 | Owner |"}},
      {"collection without owner and 3 + 4 episodes",
       [](VideoInfo& v, NoteOptions&) {
         // season_episodes adds up the episodes of every section, 3 + 4 = 7, and the 合集 row shows
         // the same total.
         bilibili::SeasonInfo s{.id = 9, .title = "合集名", .intro = "", .mid = 0, .sections = {}};
         s.sections.push_back(
             {"A", std::vector<bilibili::SeasonEpisode>(3, {"BVa", "e", "", 1, 1})});
         s.sections.push_back(
             {"B", std::vector<bilibili::SeasonEpisode>(4, {"BVb", "e", "", 1, 1})});
         v.season = s;
         // The season_id key comes from the season itself, so 9 is written and this 1234 is not.
         v.season_id = 1234;
       },
       {"season_id: 9", "season_title: 合集名", "season_episodes: 7", "| 合集 | 合集名（7 集） |"},
       {"season_id: 1234"}},
      {"collection with owner links its page",
       [](VideoInfo& v, NoteOptions&) {
         // A nonzero mid turns the collection title into a link to that owner's collection page
         // with sid set to the season id. A collection with no episodes counts 0 and gets no 合集
         // section.
         v.season = bilibili::SeasonInfo{
             .id = 9, .title = "S", .intro = "", .mid = 7, .sections = {{"", {}}}};
       },
       {"| 合集 | [S](https://space.bilibili.com/7/channel/collectiondetail?sid=9)（0 集） |",
        "season_episodes: 0"},
       {"## 合集"}},
      {"share alone writes every stat and no row",
       [](VideoInfo& v, NoteOptions&) { v.share = 5; },
       {"stats:", "  view: 0", "  danmaku: 0", "  reply: 0", "  favorite: 0", "  coin: 0",
        "  share: 5", "  like: 0"},
       {"| 播放 | 0 |"}},
      {"locked track",
       [&](VideoInfo& v, NoteOptions&) { tracks(v, true); },
       {"subtitle: locked", "| 字幕 | 有（需登录） |", "subtitle_languages:", "- 中文（自动生成）",
        "- English"},
       {"- ai-zh"}},
      {"listed tracks",
       [&](VideoInfo& v, NoteOptions&) { tracks(v, false); },
       {"subtitle: listed", "| 字幕 | 有（未返回内容） |"},
       {}},
      {"title with colon and blank",
       [](VideoInfo& v, NoteOptions&) { v.title = "Part: one"; },
       {"title: \"Part: one\"", "# Part: one"},
       {}},
      {"empty title", [](VideoInfo& v, NoteOptions&) { v.title = ""; }, {"title: ''", "# "}, {}},
      {"original work",
       [](VideoInfo& v, NoteOptions&) { v.copyright = 1; },
       {"copyright: 原创", "| 类型 | 原创 |"},
       {}},
      {"reposted work",
       [](VideoInfo& v, NoteOptions&) { v.copyright = 2; },
       {"copyright: 转载", "| 类型 | 转载 |"},
       {}},
      {"other copyright values write nothing",
       [](VideoInfo& v, NoteOptions&) { v.copyright = 3; },
       {},
       {"copyright: 转载", "| 类型 | 转载 |", "| 类型 | 原创 |"}},
      {"category, cover and dimension",
       [](VideoInfo& v, NoteOptions&) {
         // Each of these three fields adds both a key and a row; the cover row links the address
         // under the text 原图.
         v.tname = "知识";
         v.pic = "https://i0.hdslb.com/c.jpg";
         v.dimension = "1920×1080";
       },
       {"category: 知识", "cover: https://i0.hdslb.com/c.jpg", "dimension: 1920×1080",
        "| 分区 | 知识 |", "| 封面 | [原图](https://i0.hdslb.com/c.jpg) |", "| 画质 | 1920×1080 |"},
       {}},
      {"source project given",
       [](VideoInfo&, NoteOptions& o) { o.source_project = "research: notes"; },
       {"source_project: \"research: notes\""},
       {}},
  };
  // Every variant starts from fresh copies of bare_video and fixed_options, so one variant's
  // changes never reach the next.
  for (const Variant& variant : variants) {
    VideoInfo v = bare_video();
    NoteOptions options = fixed_options();
    variant.change(v, options);
    const std::string note = note_of(v, options);
    for (const std::string& line : variant.present) {
      EXPECT_TRUE(has_line(note, line)) << variant.name << ": missing " << line << "\n" << note;
    }
    for (const std::string& line : variant.absent) {
      EXPECT_FALSE(has_line(note, line)) << variant.name << ": unexpected " << line;
    }
  }
}

// An empty source_project is treated like an absent one, so no key is written.
TEST_F(NoteMarkdownTest, EmptySourceProjectIsLeftOut) {
  NoteOptions options = fixed_options();
  options.source_project = "";
  const Lines keys = front_keys(note_of(bare_video(), options));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "source_project"), 0);
}

// Both bili_tags and the 标签 row keep only the first twelve tags in their given order, so t13 to
// t20 are dropped. The row joins the tags with 、.
TEST_F(NoteMarkdownTest, TwentyTagsKeepTwelve) {
  VideoInfo v = bare_video();
  for (int i = 1; i <= 20; ++i) v.tags.push_back("t" + std::to_string(i));
  const std::string note = note_of(v);
  const Lines lines = split_lines(front_matter_text(note));
  const auto at = std::find(lines.begin(), lines.end(), "bili_tags:");
  ASSERT_NE(at, lines.end());
  Lines items;
  // Collects the list items right after bili_tags and stops at the first line that does not start
  // with "- ".
  for (auto it = at + 1; it != lines.end() && it->rfind("- ", 0) == 0; ++it) items.push_back(*it);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items.front(), "- t1");
  EXPECT_EQ(items.back(), "- t12");
  EXPECT_TRUE(has_line(note, "| 标签 | t1、t2、t3、t4、t5、t6、t7、t8、t9、t10、t11、t12 |"));
}

// With every optional field set, the optional keys follow the fourteen fixed keys in a fixed
// order, ending with keyframes and stats. The table keeps its own, different order: for example,
// page is the first optional key, but the 分P row sits in the middle of the table.
TEST_F(NoteMarkdownTest, KeyOrderWithEverything) {
  VideoInfo v = bare_video();
  v.pages.push_back({2, 222, "two", 5});
  v.tags = {"x"};
  v.owner_mid = 1;
  v.tname = "c";
  v.pic = "p";
  v.copyright = 1;
  v.dimension = "d";
  v.subtitles = {SubtitleInfo{"zh", "中文", false}};
  v.staff = {{"a", "", "", 1}, {"b", "", "", 2}};
  v.season =
      bilibili::SeasonInfo{.id = 1, .title = "s", .intro = "", .mid = 0, .sections = {{"", {}}}};
  v.view = 1;
  NoteOptions options = fixed_options();
  options.page = 2;
  options.source_project = "proj";
  const std::vector<NoteFrame> frames = {{1, "f.jpg"}};
  // Frames alone, without cues, are enough to add the keyframes key.
  const std::string note = build_note_markdown(v, std::nullopt, options, "none", frames);
  EXPECT_EQ(front_keys(note), (Lines{"title",
                                     "platform",
                                     "bvid",
                                     "aid",
                                     "url",
                                     "owner",
                                     "duration",
                                     "duration_seconds",
                                     "published",
                                     "published_at",
                                     "fetched",
                                     "language",
                                     "subtitle",
                                     "tags",
                                     "page",
                                     "source_project",
                                     "bili_tags",
                                     "owner_mid",
                                     "category",
                                     "cover",
                                     "copyright",
                                     "dimension",
                                     "subtitle_languages",
                                     "staff",
                                     "season_id",
                                     "season_title",
                                     "season_episodes",
                                     "keyframes",
                                     "stats"}));
  EXPECT_EQ(table_rows(note),
            (Lines{"| 链接 | " + kUrl + " |", "| UP 主 | [Owner](https://space.bilibili.com/1) |",
                   "| 时长 | 12:34 |", "| 发布 | 2024-05-01 20:05 |", "| 抓取 | 2024-06-02 |",
                   "| 分区 | c |", "| 类型 | 原创 |", "| 画质 | d |", "| 分P | P2 two |",
                   "| 字幕 | 有（未返回内容） |", "| 封面 | [原图](p) |", "| 制作团队 | a、b |",
                   "| 合集 | s（0 集） |", "| 播放 | 1 |", "| 标签 | x |"}));
}

// The count rows come last, in the order 播放, 点赞, 投币, 收藏, 弹幕, 评论. A view count of 12345 is shown as
// "1.2 万", in units of ten thousand with one decimal, while the small counts stay plain numbers.
TEST_F(NoteMarkdownTest, CountRowsInOrder) {
  VideoInfo v = bare_video();
  v.view = 12345;
  v.like = 2;
  v.coin = 3;
  v.favorite = 4;
  v.danmaku = 5;
  v.reply = 6;
  v.share = 7;
  const Lines rows = table_rows(note_of(v));
  const Lines tail(rows.end() - 6, rows.end());
  EXPECT_EQ(tail, (Lines{"| 播放 | 1.2 万 |", "| 点赞 | 2 |", "| 投币 | 3 |", "| 收藏 | 4 |",
                         "| 弹幕 | 5 |", "| 评论 | 6 |"}));
}

// The description is cleaned before it is written. Runs of blanks become one blank, links are
// removed along with brackets that hold only a link, three or more line breaks shrink to one blank
// line, and trailing blanks go. When the text is empty after cleaning, or the options exclude it,
// no section is written.
TEST_F(NoteMarkdownTest, Description) {
  struct Case {
    const char* name;
    std::string desc;
    bool include;
    Lines expected;  // the section's lines, empty when there is no section
  };
  const Case cases[] = {
      {"cleaned text",
       "简介  第一行 https://x.example  \n\n\n\n第二行",
       true,
       {"", "简介 第一行", "", "第二行", ""}},
      {"excluded by the options", "text", false, {}},
      {"only links", "https://x.example （https://y.example）", true, {}},
      {"empty", "", true, {}},
  };
  for (const Case& c : cases) {
    VideoInfo v = bare_video();
    v.desc = c.desc;
    NoteOptions options = fixed_options();
    options.include_description = c.include;
    const std::string note = note_of(v, options);
    EXPECT_EQ(section(note, "## 简介"), c.expected) << c.name;
    // The heading appears exactly when the section has lines.
    EXPECT_EQ(has_line(note, "## 简介"), !c.expected.empty()) << c.name;
  }
}

// Each part links to the page address with ?p=N and shows its duration as mm:ss, or as h:mm:ss
// from one hour up, so 65 s is 01:05 and 3600 s is 1:00:00. The chosen part is marked ▶, and a
// one-part video gets no 分P section.
TEST_F(NoteMarkdownTest, PartsList) {
  VideoInfo v = bare_video();
  v.pages = {{1, 1, "一", 65}, {2, 2, "二", 3600}, {3, 3, "三", 0}};
  NoteOptions options = fixed_options();
  options.page = 2;
  EXPECT_EQ(
      section(note_of(v, options), "## 分P"),
      (Lines{"", "- [P1 一](" + kUrl + "?p=1)（01:05）", "- ▶ [P2 二](" + kUrl + "?p=2)（1:00:00）",
             "- [P3 三](" + kUrl + "?p=3)（00:00）", ""}));
  EXPECT_FALSE(has_line(note_of(bare_video()), "## 分P"));
}

TEST_F(NoteMarkdownTest, Collection) {
  // Every episode lasts 125 s, which is shown as 02:05.
  const auto episode = [](std::string bvid, std::string title, std::uint64_t page) {
    return bilibili::SeasonEpisode{std::move(bvid), std::move(title), "", 125, page};
  };
  struct Case {
    const char* name;
    std::vector<bilibili::SeasonSection> sections;
    Lines expected;
  };
  const std::string web = "https://www.bilibili.com/video/";
  // A single titled section gets no ### heading; with several sections, each titled one gets a
  // heading and an untitled one does not. The current video is found by bvid and marked ▶, and ?p=
  // is added only when an episode's page is not 1. The count line gives the total over all
  // sections.
  const Case cases[] = {
      {"one section with a title has no sub-heading",
       {{"正片", {episode("BV1xx411c7mD", "本集", 1), episode("BVother", "别集", 3)}}},
       {"", "合集（共 2 集）", "", "- ▶ [本集](" + web + "BV1xx411c7mD)（02:05）",
        "- [别集](" + web + "BVother?p=3)（02:05）", ""}},
      {"two sections, one without a title",
       {{"上篇", {episode("BVa", "a", 1)}}, {"", {episode("BV1xx411c7mD", "own", 2)}}, {"空", {}}},
       {"", "合集（共 2 集）", "", "### 上篇", "", "- [a](" + web + "BVa)（02:05）", "",
        "- ▶ [own](" + web + "BV1xx411c7mD?p=2)（02:05）", "", "### 空", "", ""}},
  };
  for (const Case& c : cases) {
    VideoInfo v = bare_video();
    v.season = bilibili::SeasonInfo{
        .id = 5, .title = "合集", .intro = "", .mid = 0, .sections = c.sections};
    const std::string note = note_of(v);
    // The section runs up to the next second-level heading; "### " lines stay inside.
    EXPECT_EQ(section(note, "## 合集"), c.expected) << c.name << "\n" << note;
  }
}

// Each cue starts with a link to its start time cut to whole seconds, so 61.9 s gives ?t=61 and
// the label 01:01. The cue text is written as given, line break included, and the subtitle key
// becomes "available".
TEST_F(NoteMarkdownTest, TranscriptWithoutFrames) {
  const std::vector<Cue> cues = {{0.5, 2, "第一句"}, {61.9, 63, "second\nline"}};
  const std::string note =
      build_note_markdown(bare_video(), cues, fixed_options(), "zh-CN", std::nullopt);
  EXPECT_TRUE(has_line(note, "subtitle: available"));
  EXPECT_TRUE(has_line(note, "| 字幕 | 有 |"));
  const std::string tail =
      "## 字幕\n\n[00:00](" + kUrl + "?t=0) 第一句\n\n[01:01](" + kUrl + "?t=61) second\nline\n";
  EXPECT_TRUE(note.ends_with(tail)) << note;
}

// When a later part is chosen, time links carry ?p=N&t= using that part's own number, and a page
// past the end uses the last part. Part 1 and one-part videos use ?t= alone.
TEST_F(NoteMarkdownTest, TimeLinksOfALaterPartOpenThatPart) {
  struct Case {
    const char* name;
    std::vector<bilibili::VideoPage> pages;
    std::uint64_t page;
    std::string query;  // what comes between the address and the seconds
  };
  const Case cases[] = {
      {"part 2 of three", {{1, 1, "一", 60}, {2, 2, "二", 60}, {3, 3, "三", 60}}, 2, "?p=2&t="},
      {"beyond the last part: the last", {{1, 1, "一", 60}, {2, 2, "二", 60}}, 7, "?p=2&t="},
      {"the part's own number", {{4, 4, "四", 60}, {9, 9, "九", 60}}, 2, "?p=9&t="},
      {"part 1 of three", {{1, 1, "一", 60}, {2, 2, "二", 60}, {3, 3, "三", 60}}, 1, "?t="},
      {"one part", {{1, 1, "一", 60}}, 2, "?t="},
  };
  const std::vector<Cue> cues = {{0, 1, "a"}, {100, 101, "b"}};
  const std::vector<NoteFrame> frames = {{10, "f1.jpg"}};
  for (const Case& c : cases) {
    VideoInfo v = bare_video();
    v.pages = c.pages;
    NoteOptions options = fixed_options();
    options.page = c.page;
    const std::string link = kUrl + c.query;
    const std::string note = build_note_markdown(v, cues, options, "zh", frames);
    // A frame becomes its own time-link line followed by an image line whose address sits in angle
    // brackets, and it is placed among the cues by its time.
    EXPECT_EQ(section(note, "## 字幕"),
              (Lines{"", "[00:00](" + link + "0) a", "", "[00:10](" + link + "10)", "",
                     "![关键帧 00:10](<f1.jpg>)", "", "[01:40](" + link + "100) b"}))
        << c.name;
    // The keyframes without a transcript link the same way.
    const std::string frames_only = build_note_markdown(v, std::nullopt, options, "none", frames);
    EXPECT_TRUE(has_line(frames_only, "[00:10](" + link + "10)")) << c.name << "\n" << frames_only;
    // The page address itself stays plain.
    EXPECT_TRUE(has_line(note, "url: " + kUrl)) << c.name;
    // Neither the url key nor the link row ever carries the part or time query.
    EXPECT_TRUE(has_line(note, "| 链接 | " + kUrl + " |")) << c.name;
  }
}

// Frames at 10 s and 50 s both come before the second cue at 100 s, so both follow cue a in time
// order, and keyframes counts both.
TEST_F(NoteMarkdownTest, FramesEarlierThanTheSecondCueFollowTheFirst) {
  const std::vector<Cue> cues = {{0, 1, "a"}, {100, 101, "b"}};
  const std::vector<NoteFrame> frames = {{50, "f2.jpg"}, {10, "f1.jpg"}};
  const std::string note = build_note_markdown(bare_video(), cues, fixed_options(), "zh", frames);
  EXPECT_EQ(section(note, "## 字幕"),
            (Lines{"", "[00:00](" + kUrl + "?t=0) a", "", "[00:10](" + kUrl + "?t=10)", "",
                   "![关键帧 00:10](<f1.jpg>)", "", "[00:50](" + kUrl + "?t=50)", "",
                   "![关键帧 00:50](<f2.jpg>)", "", "[01:40](" + kUrl + "?t=100) b"}));
  EXPECT_TRUE(has_line(note, "keyframes: 2"));
}

// With no usable cues, the 字幕 section holds a notice chosen from the tracks. With no track, the
// note points to local transcription. If any track is locked, it names every track and asks for
// login. If all tracks are listed, it says no text came back. The notice is the last thing in the
// note.
TEST_F(NoteMarkdownTest, NoTranscriptNotices) {
  struct Case {
    const char* name;
    std::vector<SubtitleInfo> tracks;
    Lines notice;
  };
  const Case cases[] = {
      {"no track",
       {},
       {"> 这个视频没有可用字幕。装了 `faster-whisper` 和 `yt-dlp` 后，",
        "> 可以用 `lorvane fetch --whisper` 在本地转写。"}},
      {"locked track",
       {{"ai-zh", "中文（自动生成）", true}},
       {"> 这个视频有字幕（中文（自动生成）），但 B 站要求登录后才能读取。",
        "> 用 `--cookie` 或环境变量 `SUNDARO_COOKIE` 带上 SESSDATA 后重试。"}},
      {"listed tracks",
       {{"zh", "中文", false}, {"en", "English", false}},
       {"> 接口列出了字幕（中文、English），但没有返回正文；可能需要登录信息。"}},
      {"locked among listed names all",
       {{"zh", "中文", false}, {"en", "English", true}},
       {"> 这个视频有字幕（中文、English），但 B 站要求登录后才能读取。",
        "> 用 `--cookie` 或环境变量 `SUNDARO_COOKIE` 带上 SESSDATA 后重试。"}},
  };
  const std::vector<Cue> no_cues;
  for (const Case& c : cases) {
    VideoInfo v = bare_video();
    v.subtitles = c.tracks;
    // A given but empty cue list counts as none.
    const std::string note = build_note_markdown(v, no_cues, fixed_options(), "none", std::nullopt);
    // The section's lines begin with the blank line after its heading.
    Lines expected = {""};
    expected.insert(expected.end(), c.notice.begin(), c.notice.end());
    EXPECT_EQ(section(note, "## 字幕"), expected) << c.name;
    EXPECT_TRUE(note.ends_with(c.notice.back() + "\n")) << c.name;
  }
}

// Without cues, frames get their own 关键帧 section before 字幕. Each frame is written as a time link
// and then its image, sorted by time, and the 字幕 section still holds the no-track notice.
TEST_F(NoteMarkdownTest, FramesOnlyWithoutTracks) {
  const std::vector<NoteFrame> frames = {{65, "b.jpg"}, {5, "a.jpg"}};
  const std::vector<NoteFrame> no_frames;
  const std::string note =
      build_note_markdown(bare_video(), std::nullopt, fixed_options(), "none", frames);
  EXPECT_EQ(section(note, "## 关键帧"),
            (Lines{"", "[00:05](" + kUrl + "?t=5)", "", "![关键帧 00:05](<a.jpg>)", "",
                   "[01:05](" + kUrl + "?t=65)", "", "![关键帧 01:05](<b.jpg>)", ""}));
  EXPECT_TRUE(
      note.ends_with("## 字幕\n\n> 这个视频没有可用字幕。装了 `faster-whisper` 和 `yt-dlp` 后，\n"
                     "> 可以用 `lorvane fetch --whisper` 在本地转写。\n"));
  // An empty frame list is the same as none.
  const std::string empty =
      build_note_markdown(bare_video(), std::nullopt, fixed_options(), "none", no_frames);
  // An empty frame list writes neither the 关键帧 section nor the keyframes key.
  EXPECT_FALSE(has_line(empty, "## 关键帧"));
  const Lines keys = front_keys(empty);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "keyframes"), 0);
}

// Trailing white space on the last cue is trimmed so the note ends in exactly one line feed,
// whatever the kind or length of that white space. This covers full-width and no-break spaces,
// blank lines, long runs, and the paragraph separator U+2029.
TEST_F(NoteMarkdownTest, AssemblyEndsInOneLineFeed) {
  std::string long_tail;  // longer than any window the trimming looks at
  for (int i = 0; i < 100; ++i) long_tail += "\u3000";
  const std::string tails[] = {"\u3000\u00a0 \n\n", long_tail + " \t\n" + long_tail, "\u2029"};
  for (const std::string& tail : tails) {
    const std::vector<Cue> cues = {{0, 1, "末" + tail}};
    const std::string note =
        build_note_markdown(bare_video(), cues, fixed_options(), "zh", std::nullopt);
    EXPECT_TRUE(note.ends_with("?t=0) 末\n")) << note;
  }
}

}  // namespace
}  // namespace lorvane::note
