// Whole notes compared byte for byte with expected files written by hand.
#include <gtest/gtest.h>

#include "note/note_markdown.hpp"
#include "note_fixture.hpp"

namespace lorvane::note {
namespace {

using bilibili::Cue;
using bilibili::SeasonEpisode;
using bilibili::VideoInfo;
using namespace testing;

// A video with every optional field filled: three parts, two staff, a collection in two sections,
// two subtitle tracks and fourteen tags. Its title holds a colon and double quotes. Its
// description holds links, runs of blanks and several blank lines.
VideoInfo rich_video() {
  VideoInfo v;
  v.bvid = "BV1GJ411x7h7";
  v.aid = 80433022;
  v.title = "深入理解 C++: 模板与\"概念\"";
  v.pic = "https://i0.hdslb.com/bfs/archive/cover.jpg";
  v.desc =
      "本期讲模板。  详情见 (https://example.com/doc) 以及 https://example.com/x \n\n\n\n"
      "欢迎三连！  ";
  v.tname = "科技";
  v.videos = 3;
  v.copyright = 1;
  v.season_id = 4001;
  v.published = may_first_evening();
  v.duration = 3725;
  v.owner_name = "码农老王";
  v.owner_mid = 12345;
  v.view = 1234567;
  v.danmaku = 10500;
  v.reply = 999;
  v.favorite = 45678;
  v.coin = 9999;
  v.share = 321;
  v.like = 100000000;
  v.dimension = "1920×1080";
  v.pages = {{1, 1001, "引言", 600}, {2, 1002, "模板基础", 1800}, {3, 1003, "概念: 约束", 1325}};
  v.staff = {{"码农老王", "UP主", "", 12345}, {"小李", "剪辑", "", 67890}};
  v.season = bilibili::SeasonInfo{
      .id = 4001,
      .title = "C++ 进阶",
      .intro = "",
      .mid = 12345,
      .sections = {{"基础篇",
                    {SeasonEpisode{"BV1aa411x7aa", "第一课", "", 900, 1},
                     SeasonEpisode{"BV1GJ411x7h7", "本课", "", 3725, 1}}},
                   {"进阶篇", {SeasonEpisode{"BV1bb411x7bb", "第三课", "", 61, 2}}}}};
  v.subtitles = {{"zh-CN", "中文（中国）", false}, {"ai-en", "English (auto)", false}};
  v.tags = {"C++",  "编程", "模板",   "概念", "教程", "计算机", "学习",
            "知识", "科技", "程序员", "开发", "软件", "泛型",   "C++20"};
  return v;
}

TEST(GoldenNote, RichNote) {
  // Installs the default endpoints for the test's scope, so the links in the note match the
  // expected file whatever the environment sets.
  fakes::ScopedEndpoints endpoints(default_endpoints());
  NoteOptions options = fixed_options();
  // Page 2 makes the second part the chosen one, which shapes the time links, the parts list and
  // the page key.
  options.page = 2;
  options.source_project = "Lorvane 测试";
  const std::vector<Cue> cues = {
      {5.2, 8.0, "大家好"}, {30.0, 35.5, "今天讲模板"}, {95.7, 99.0, "最后总结: 要点"}};
  // The frames are out of order, two share a time, and one path has a blank. The expected file
  // therefore also pins down sorting by time then path, and how such a path is written.
  const std::vector<NoteFrame> frames = {{120.0, "frames/f3.jpg"},
                                         {2.5, "frames/f0.jpg"},
                                         {30.0, "frames/f2 b.jpg"},
                                         {30.0, "frames/f2 a.jpg"},
                                         {10.9, "frames/f1.jpg"}};
  // The note must equal the file under the test data byte for byte, so any change to the output
  // means updating that file.
  const std::string note = build_note_markdown(rich_video(), cues, options, "zh-CN", frames);
  EXPECT_EQ(note, fakes::read_test_data("note/rich_note.md"));
}

TEST(GoldenNote, BareNoteWithFramesAndLockedTrack) {
  fakes::ScopedEndpoints endpoints(default_endpoints());
  VideoInfo v;
  v.bvid = "BV1Q541167Qg";
  v.title = "无字幕的视频";
  v.owner_name = "某人";
  v.duration = 59;
  // at_offset(0, ...) is the Unix epoch seen at the platform's offset.
  v.published = *at_offset(0, bilibili::PLATFORM_UTC_OFFSET_SECONDS);
  v.pages = {{1, 0, "无字幕的视频", 59}};
  // The only track is locked. With an empty cue list and language "none", the note takes the
  // no-transcript path and shows the locked-track notice.
  v.subtitles = {{"ai-zh", "中文（自动生成）", true}};
  const std::vector<Cue> no_cues;
  const std::vector<NoteFrame> frames = {{40.0, "kf/b.jpg"}, {3.0, "kf/a b.jpg"}};
  const std::string note = build_note_markdown(v, no_cues, fixed_options(), "none", frames);
  EXPECT_EQ(note, fakes::read_test_data("note/bare_note.md"));
}

}  // namespace
}  // namespace lorvane::note
