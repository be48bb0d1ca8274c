/*
 * Exercises run_fetch_job end to end against a fake platform server. A request body names a video,
 * an output folder, a frame count, a page and speech choices. From it the job fetches the video's
 * details, takes its subtitle track or a transcript, picks keyframes from the storyboard sheet,
 * and writes a Markdown note plus a frames folder. The FetchJob fixture serves a FakeVideo,
 * records the phase and progress callbacks and each call to a fake transcriber, and rebuilds the
 * expected note with build_note_markdown from the same fake data. Other tests drive the real
 * transcriber through fake local and cloud speech routes and a cache in the temp folder, check
 * error texts and what stays on disk after failures, and run jobs through JobTable and
 * start_job/job_status.
 */
#include "server/fetch_job.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bilibili/client.hpp"
#include "bilibili/subtitles.hpp"
#include "bilibili/target.hpp"
#include "cloud_asr/asr_test_env.hpp"
#include "fakes/fake_sheet_jpeg.hpp"
#include "fakes/fake_video.hpp"
#include "fakes/platform_fixture.hpp"
#include "fakes/scoped_home.hpp"
#include "note/file_name.hpp"
#include "note/note_markdown.hpp"
#include "server/fetch_request.hpp"
#include "server/job_table.hpp"
#include "storyboard/image.hpp"
#include "storyboard/storyboard.hpp"

namespace lorvane::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bilibili::Cue;
using cloud_asr::Transcript;

// A Gemini reply that transcribes the audio as one cloud sentence.
fakes::CannedReply gemini_reply() {
  return fakes::json_reply(R"({"candidates":[{"content":{"parts":[{"text":"云端。"}],)"
                           R"("role":"model"},"finishReason":"STOP"}]})");
}

// What the transcriber of a test was given.
struct TranscribeCall {
  std::uint64_t page = 0;
  // Each speech value as the job passed it on, so tests can check trimming and that blank values
  // become nullopt.
  std::optional<std::string> provider, key, base, model, cookie;
};

// Each run serves video_ again, so a test may change its parts, track, lock or sheet between runs.
class FetchJob : public fakes::PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    // A real JPEG sheet lets keyframe extraction decode and cut it; tests that need a failure or
    // other bytes replace it.
    video_.sheet = fakes::fake_sheet_jpeg();
  }

  // By default no keyframes are asked for. update overwrites or adds the given top-level members,
  // so extra members reach the job unchanged.
  Json request(Json members = Json::object()) const {
    Json body = {{"target", video_.bvid}, {"outdir", out_.string()}, {"frames", 0}};
    body.update(members);
    return body;
  }

  // Runs the job with a transcriber that answers `transcript` (or fails
  // with `transcribe_error`) and records its calls and the phases.
  Result<FetchResult> run(const Json& body) {
    // Routes are installed again here so that edits made to video_ since the last run take effect.
    video_.serve(*server_);
    phases_.clear();
    calls_.clear();
    // Records its arguments, reports one phase and progress of 5 of 10, then fails with
    // transcribe_error_ if it is set, or returns transcript_ otherwise.
    const Transcriber transcribe =
        [this](const bilibili::VideoInfo&, std::uint64_t page,
               const std::optional<std::string>& provider, const std::optional<std::string>& key,
               const std::optional<std::string>& base, const std::optional<std::string>& model,
               const std::optional<std::string>& cookie, const cloud_asr::PhaseCallback& on_phase,
               const cloud_asr::ProgressCallback& on_progress) -> Result<Transcript> {
      calls_.push_back({page, provider, key, base, model, cookie});
      on_phase("正在下载音频…");
      on_progress(5, 10);
      if (transcribe_error_) return fail(*transcribe_error_);
      return transcript_;
    };
    return run_fetch_job(
        body, [this](const std::string& phase) { phases_.push_back(phase); },
        [this](double done, double total) { progress_.emplace_back(done, total); }, transcribe);
  }

  // The note that the composer gives for this video with these inputs.
  std::string expected_note(std::uint64_t page, const std::vector<Cue>& cues,
                            std::string_view language, const std::vector<note::NoteFrame>& frames) {
    // Fetches the details through a real client against the fake server. An empty frame list is
    // passed as nullopt rather than an empty span, and the keyframe-less notes in these tests
    // match that.
    const bilibili::VideoInfo info = video_info();
    std::optional<std::span<const note::NoteFrame>> listed;
    if (!frames.empty()) listed = frames;
    return note::build_note_markdown(
        info, cues, note::NoteOptions{std::nullopt, page, std::nullopt, true}, language, listed);
  }

  bilibili::VideoInfo video_info() {
    auto client = bilibili::build_platform_client(std::nullopt);
    auto info = bilibili::fetch_video_info(*client, bilibili::VideoRef{{}, video_.bvid, 1});
    EXPECT_TRUE(info) << info.error();
    return *info;
  }

  std::vector<Cue> track_cues() {
    auto client = bilibili::build_platform_client(std::nullopt);
    // 1001 is the fake's cid for part 1 and 85440373 its aid, so these are the cues the job reads
    // for page 1.
    auto track = bilibili::fetch_subtitles(*client, video_.bvid, 1001, 85440373);
    EXPECT_TRUE(track && *track);
    return (*track)->cues;
  }

  fs::path note_path() {
    // Serving first lets video_info reach the fake; the name is the part-1 name with no date
    // argument.
    video_.serve(*server_);
    return out_ / note::note_file_name(std::nullopt, video_info());
  }

  // Cookie variables are cleared so that none from the machine reaches a request.
  fakes::ScopedEnv env_ = fakes::clear_env({"LORVANE_COOKIE", "PELTHORN_COOKIE", "SUNDARO_COOKIE"});
  // Declared before asr_env_ and out_, which are built from its path; members are initialised in
  // declaration order.
  fakes::TempDir temp_;
  // No speech setting of the machine applies; the transcript cache is the test's own.
  fakes::ScopedEnv asr_env_ = cloud_asr::test_env::asr_env_with_cache(temp_.path() / "cache");
  // Not created up front, so each run shows the job making the nested folders itself.
  fs::path out_ = temp_.path() / "notes" / "nested";
  fakes::FakeVideo video_;
  std::vector<std::string> phases_;
  std::vector<std::pair<double, double>> progress_;
  std::vector<TranscribeCall> calls_;
  // Language en and two cues, so a transcribed note differs from one built from the subtitle
  // track.
  Transcript transcript_{"en", {Cue{0, 2, "hello"}, Cue{200, 210, "world"}}};
  std::optional<std::string> transcribe_error_;
};

TEST_F(FetchJob, WritesANoteWithSubtitlesAndKeyframes) {
  fs::create_directories(out_);
  // A note of the same name already exists, and the job must replace it.
  fakes::write_file(note_path(), "an older note of the same name\n");
  auto result = run(request({{"frames", 4}, {"model", "gemini"}, {"channel", "ignored"}}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(phases_,
            (std::vector<std::string>{std::string(PHASE_VIDEO_INFO), std::string(PHASE_SUBTITLES),
                                      std::string(PHASE_KEYFRAMES)}));
  EXPECT_TRUE(calls_.empty()) << "a video with subtitles is not transcribed";
  EXPECT_TRUE(progress_.empty());

  const std::string stem = note_path().stem().string();
  EXPECT_EQ(result->path, note_path());
  EXPECT_EQ(result->folder, out_);
  ASSERT_EQ(result->frames.size(), 4u);
  for (const note::NoteFrame& frame : result->frames) {
    // Frame paths are relative to the output folder and start with the note's stem followed by
    // _frames/.
    EXPECT_EQ(frame.path.rfind(stem + "_frames/", 0), 0u) << frame.path;
    EXPECT_TRUE(fs::is_regular_file(out_ / frame.path)) << frame.path;
  }
  // A subtitled note takes its language from the track (zh-CN here) and lists the frames the job
  // reports.
  EXPECT_EQ(result->note, expected_note(1, track_cues(), "zh-CN", result->frames));
  EXPECT_EQ(fakes::read_file(note_path()), result->note);
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat file {};
  ASSERT_EQ(::stat(note_path().c_str(), &file), 0);
  // With a process umask of 022 this expects 0644, the mode of an ordinary file creation.
  EXPECT_EQ(file.st_mode & 0777, 0666 & ~mask) << "a note gets the usual permissions";
  EXPECT_FALSE(result->warning);

  const Json json = fetch_result_to_json(*result);
  EXPECT_EQ(json["note"], result->note);
  // The note text appears under both note and markdown.
  EXPECT_EQ(json["markdown"], result->note);
  EXPECT_EQ(json["path"], note_path().string());
  EXPECT_EQ(json["folder"], out_.string());
  EXPECT_EQ(dump_json(json["frames_count"]), "4");
  EXPECT_EQ(json["frames"][0]["path"], result->frames[0].path);
  EXPECT_TRUE(json["frames"][0]["seconds"].is_number_float());
  // A result without a warning leaves the key out rather than writing null.
  EXPECT_FALSE(json.contains("warning"));
  const bilibili::VideoInfo info = video_info();
  // meta holds the fake's aid, bvid and 486-second duration, plus a pubdate at +08:00; the text
  // values and views are taken from the fetched details.
  EXPECT_EQ(dump_json(json["meta"]),
            fmt::format(R"({{"aid":85440373,"author":{},"bvid":"BV117411r7R1","cover":{},)"
                        R"("duration":486,"pubdate":"2020-01-30T17:40:55+08:00","title":{},)"
                        R"("views":{}}})",
                        json_quote(info.owner_name), json_quote(info.pic), json_quote(info.title),
                        info.view));
}
TEST_F(FetchJob, FramesItemsCarryTheirClockText) {
  // Trace: 5.9 truncates to 00:05 and 3599.5 to 59:59. Exactly 3600 switches to the h:mm:ss form
  // with an unpadded hour, and a negative time clamps to 00:00.
  const std::vector<note::NoteFrame> frames = {
      {5.9, "f/a.jpg"},
      {3599.5, "f/b.jpg"},
      {3600, "f/c.jpg"},
      {-3, "f/d.jpg"},
      {std::numeric_limits<double>::quiet_NaN(), "f/e.jpg"}};
  const Json items = frames_to_json(frames);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(dump_json(items[0]), R"({"path":"f/a.jpg","seconds":5.9,"timestamp":"00:05"})");
  EXPECT_EQ(items[1]["timestamp"], "59:59");
  EXPECT_EQ(items[2]["timestamp"], "1:00:00");
  EXPECT_EQ(items[3]["timestamp"], "00:00");
  // JSON has no NaN, so seconds becomes null while the clock text falls back to 00:00.
  EXPECT_EQ(dump_json(items[4]), R"({"path":"f/e.jpg","seconds":null,"timestamp":"00:00"})");
}

TEST_F(FetchJob, SelectsThePartByTheRequestedPage) {
  // The fake numbers each part's cid as 1000 plus its part number.
  video_.parts = 3;
  const struct {
    const char* name;
    Json page;
    std::uint64_t part;
  } cases[] = {
      {"missing", nullptr, 1}, {"0", 0, 1}, {"-1", -1, 1},    {"2.0", 2.0, 1},
      {"string", "2", 1},      {"2", 2, 2}, {"9 of 3", 9, 3},
  };
  // Only a positive whole number selects a part. A missing page, 0, -1, the float 2.0 and the text
  // "2" all fall to part 1, and 9, beyond the last part, is clamped to part 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets earlier cases' requests so that the player count below belongs to this case alone.
    server_->clear_requests();
    Json body = request();
    // The missing case leaves page out of the body altogether.
    if (!c.page.is_null()) body["page"] = c.page;
    auto result = run(body);
    ASSERT_TRUE(result) << result.error();
    const auto players = server_->requests_to("/x/player/v2");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].param("cid"), std::to_string(1000 + c.part));
    EXPECT_EQ(result->note, expected_note(c.part, track_cues(), "zh-CN", {}));
    EXPECT_EQ(phases_.size(), 2u) << "no keyframe phase without frames";
    // With frames 0 the storyboard endpoint is never asked.
    EXPECT_TRUE(server_->requests_to("/x/player/videoshot").empty());
  }
}

// A sheet of other pixels than the fake's own, so the keyframes of each
// part differ in their bytes.
std::string shifted_sheet(unsigned shift) {
  // Every channel value moves by shift and wraps at 256, so for example 250 plus 40 gives 34. The
  // image size is the fake's grid of tiles, matching the original sheet.
  std::vector<std::uint8_t> pixels = fakes::fake_sheet_rgb();
  for (std::uint8_t& value : pixels) value = static_cast<std::uint8_t>((value + shift) % 256);
  storyboard::Image sheet{fakes::kFakeSheetColumns * fakes::kFakeTileWidth,
                          fakes::kFakeSheetRows * fakes::kFakeTileHeight, 3, std::move(pixels)};
  auto jpeg = storyboard::encode_jpeg(sheet, 90);
  EXPECT_TRUE(jpeg) << jpeg.error();
  return *jpeg;
}

// The bytes of every file in the folder, by name.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // Only direct entries of the folder are read, keyed by file name.
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = fakes::read_file(entry.path());
  }
  return files;
}

TEST_F(FetchJob, ThePartsOfOneVideoKeepTheirOwnNotesAndKeyframes) {
  // Three parts, each fetched with three keyframes from a sheet shifted by 40, 80 and 120, so any
  // keyframes overwritten across parts would show.
  video_.parts = 3;
  // The date is taken before the runs; each file name is expected to carry it.
  const CalendarDate today = local_today();
  const std::string stem = fs::path(note_path()).stem().string();
  std::map<fs::path, std::string> notes;
  std::map<fs::path, std::map<std::string, std::string>> frames_folders;
  for (std::uint64_t part = 1; part <= 3; ++part) {
    SCOPED_TRACE("part " + std::to_string(part));
    video_.sheet = shifted_sheet(static_cast<unsigned>(part) * 40);
    auto result = run(request({{"page", part}, {"frames", 3}}));
    ASSERT_TRUE(result) << result.error();
    // Part 1 keeps the plain stem, and part n adds _p<n>, so part 3 gives <stem>_p3.
    const std::string own = part == 1 ? stem : fmt::format("{}_p{}", stem, part);
    EXPECT_EQ(result->path, out_ / (own + ".md"));
    EXPECT_EQ(result->path.filename().string(), note::note_file_name(today, video_info(), part));
    ASSERT_EQ(result->frames.size(), 3u);
    for (const note::NoteFrame& frame : result->frames) {
      EXPECT_EQ(frame.path.rfind(own + "_frames/", 0), 0u) << frame.path;
    }
    notes[result->path] = result->note;
    frames_folders[out_ / (own + "_frames")] = folder_files(out_ / (own + "_frames"));
  }
  // Three notes and three frames folders, each as its own job left it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 6);
  for (const auto& [path, text] : notes) EXPECT_EQ(fakes::read_file(path), text) << path;
  for (const auto& [folder, files] : frames_folders) {
    EXPECT_EQ(files.size(), 3u) << folder;
    EXPECT_EQ(folder_files(folder), files) << folder;
  }
  // The map is ordered by path, so this compares two different parts' folders and shows that the
  // shifted sheets gave distinct keyframes.
  EXPECT_NE(frames_folders.begin()->second, std::next(frames_folders.begin())->second);

  // Fetching part 2 again replaces its own note and nothing else.
  video_.track = false;
  // With no track and no transcription asked, part 2's new note has no cues, so it differs from
  // its first note.
  auto again = run(request({{"page", 2}}));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->path, out_ / (stem + "_p2.md"));
  EXPECT_EQ(fakes::read_file(again->path), again->note);
  EXPECT_NE(again->note, notes[again->path]);
  // Still six entries: part 2's earlier frames folder stays, though this run asks for no frames.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 6);
  EXPECT_EQ(fakes::read_file(out_ / (stem + ".md")), notes[out_ / (stem + ".md")]);
}

// Calls tzset() on the way out, after the zone variable is back.
struct ZoneReset {
  ~ZoneReset() { ::tzset(); }
};

TEST_F(FetchJob, NamesAndDatesTheNoteWithOneReadingOfTheClock) {
  // The local day changes while the keyframes are picked: the zone jumps from
  // UTC-12 to UTC+14, 26 hours apart, so the two dates always differ.
  const ZoneReset reset;
  // Declared after reset, so at the end of the test TZ is restored first and reset's tzset then
  // reads the restored value. In POSIX form WST+12 is twelve hours behind UTC.
  fakes::ScopedEnv zone("TZ", "WST+12");
  ::tzset();
  video_.serve(*server_);
  // The sheet is requested during keyframe picking; moving the zone there to fourteen hours ahead
  // of UTC changes the local date partway through the job.
  server_->on_handler(video_.sheet_path(), [sheet = video_.sheet](const fakes::RecordedRequest&) {
    ::setenv("TZ", "EST-14", 1);
    ::tzset();
    fakes::CannedReply reply;
    reply.body = sheet;
    reply.content_type = "image/jpeg";
    return reply;
  });
  // Today's date as seen before the job starts, in the earlier zone.
  const std::string before = format_date(local_today());
  // No callbacks and an empty Transcriber; the video has a track, so no transcriber is needed.
  auto result = run_fetch_job(request({{"frames", 2}}), {}, {}, Transcriber());
  ASSERT_TRUE(result) << result.error();
  ASSERT_NE(format_date(local_today()), before) << "the day did not change during the job";
  // The file name's first ten characters, the note's fetched field and its table row all carry the
  // earlier date, so the job reads the clock once.
  EXPECT_EQ(result->path.filename().string().substr(0, 10), before);
  EXPECT_NE(result->note.find("\nfetched: \"" + before + "\"\n"), std::string::npos)
      << result->note;
  EXPECT_NE(result->note.find("\n| 抓取 | " + before + " |\n"), std::string::npos);
}

TEST_F(FetchJob, AnOutputFolderTypedWithTildeIsInTheHomeFolder) {
  // This home folder does not exist yet; the job creates it along with the notes under it.
  const fs::path home = temp_.path() / "home";
  fakes::ScopedEnv env("HOME", home.string());
  const struct {
    const char* outdir;
    fs::path folder;
  } cases[] = {
      {"~/notes/课程", home / "notes" / "课程"},
      {" ~ ", home},
      {"~", home},
  };
  // Spaces around outdir are trimmed before the tilde is looked at, as " ~ " shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outdir);
    auto result = run(request({{"outdir", c.outdir}}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->folder, c.folder);
    EXPECT_EQ(result->path.parent_path(), c.folder);
    EXPECT_TRUE(fs::is_regular_file(result->path));
  }
  // Only a leading ~ standing alone or followed by / is expanded; ~notes and a/~ stay literal
  // paths.
  EXPECT_EQ(resolve_output_dir(std::string("~notes")), fs::path("~notes"));
  EXPECT_EQ(resolve_output_dir(std::string("a/~")), fs::path("a/~"));
}

// With no home folder known a typed "~" ends the job at once: no request, no
// folder named "~" in the start folder, nothing under the output folder.
TEST_F(FetchJob, ATildeWithNoKnownHomeFolderEndsTheJobBeforeAnythingIsWritten) {
  fakes::ScopedNoHome no_home;
  // The start folder is checked first so that a literal ~ folder created there would be caught.
  const fs::path start = fs::current_path();
  ASSERT_FALSE(fs::exists(start / "~"));
  const struct {
    const char* name;
    std::optional<std::string> home;
    const char* outdir;
  } cases[] = {
      {"HOME unset, ~/notes", std::nullopt, "~/notes"},
      {"HOME empty, ~", "", " ~ "},
      {"HOME unset, ~/", std::nullopt, "~/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // HOME either unset or set to empty counts as unknown.
    fakes::ScopedEnv home("HOME", c.home);
    server_->clear_requests();
    // Keyframes and a transcription choice are asked for, to show that none of the later steps
    // start.
    auto result = run(request({{"outdir", c.outdir}, {"frames", 2}, {"model", "gemini"}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kHomeFolderUnknown);
    EXPECT_TRUE(phases_.empty());
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(fs::exists(start / "~"));
  }
  // out_ is never created in any failed case.
  EXPECT_FALSE(fs::exists(out_));
  // A path that needs no home folder still works.
  auto result = run(request());
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::is_regular_file(result->path));
}

TEST_F(FetchJob, TranscribesWhenNoTrackIsOfferedAndTheChoiceIsOn) {
  // There is no track, so only the request's choice decides whether the transcriber runs.
  video_.track = false;
  const struct {
    const char* name;
    Json members;
    bool transcribed;
    const char* hint;
  } cases[] = {
      {"gemini model, transcribe false",
       {{"model", "gemini"}, {"transcribe", false}},
       true,
       "gemini"},
      {"transcribe true, provider given",
       {{"transcribe", true}, {"asr_provider", " whisper "}},
       true,
       " whisper "},
      {"transcribe true, no provider", {{"transcribe", true}}, true, "auto"},
      {"provider not a string", {{"transcribe", true}, {"asr_provider", 5}}, true, "auto"},
      {"sensevoice model", {{"model", " sensevoice "}}, true, "tamsk"},
      {"whisper-api model", {{"model", "whisper-api"}}, true, "whisper"},
      {"None is on", {{"model", "None"}}, true, "auto"},
      {"model none wins over transcribe", {{"model", "none"}, {"transcribe", true}}, false, ""},
      {"transcribe string 0", {{"transcribe", " 0 "}}, false, ""},
      {"transcribe false", {{"transcribe", "false"}}, false, ""},
      {"nothing asked", Json::object(), false, ""},
  };
  // Model gemini turns transcription on even with transcribe false, and it is passed on as the
  // hint. An asr_provider string is passed untrimmed, and a missing or non-string one gives auto.
  // Model text is trimmed and mapped, e.g. sensevoice to tamsk and whisper-api to whisper. Only
  // lowercase none turns transcription off, overriding transcribe true, while None gives auto. The
  // transcribe texts " 0 " and false leave it off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(request(c.members));
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(calls_.size(), c.transcribed ? 1u : 0u);
    if (c.transcribed) {
      EXPECT_EQ(calls_[0].provider, c.hint);
      // A transcribed note takes the transcript's language and cues; the fake's phase follows the
      // subtitle phase, and frames 0 adds no keyframe phase.
      EXPECT_EQ(result->note, expected_note(1, transcript_.cues, "en", {}));
      EXPECT_EQ(phases_, (std::vector<std::string>{std::string(PHASE_VIDEO_INFO),
                                                   std::string(PHASE_SUBTITLES), "正在下载音频…"}));
    } else {
      // Otherwise the note has no cues and language none.
      EXPECT_EQ(result->note, expected_note(1, {}, "none", {}));
    }
  }
}

TEST_F(FetchJob, TranscribesThroughTheLocalSpeechService) {
  video_.track = false;
  // Built with an explicit length so the embedded NUL byte and the bytes after it are kept.
  video_.audio = std::string("ftyp\0 audio bytes", 17);
  // Only POST requests to /stt get this text reply.
  server_->on("/stt", fakes::json_reply(R"({"text":"第一句。第二句。"})"), {}, "POST");
  // Pointing LORVANE_STT_URL at the fake makes model tamsk use the local service.
  fakes::ScopedEnv stt("LORVANE_STT_URL", server_->url("/stt"));
  video_.serve(*server_);
  // No transcriber argument is given, so the job's own transcription path runs.
  auto result = run_fetch_job(
      request({{"model", "tamsk"}, {"frames", 2}}),
      [this](const std::string& phase) { phases_.push_back(phase); },
      [this](double done, double total) { progress_.emplace_back(done, total); });
  ASSERT_TRUE(result) << result.error();
  // The reply's text becomes two cues that divide the 486 seconds, 243 each.
  const std::vector<Cue> cues = {{0, 243, "第一句。"}, {243, 486, "第二句。"}};
  EXPECT_EQ(fakes::read_file(result->path), expected_note(1, cues, "zh", result->frames));
  EXPECT_EQ(result->frames.size(), 2u);
  // The job's own transcription phases sit between the subtitle and keyframe phases.
  EXPECT_EQ(phases_,
            (std::vector<std::string>{
                std::string(PHASE_VIDEO_INFO), std::string(PHASE_SUBTITLES), "正在获取音频流地址…",
                "正在下载音频…", "正在用本地 SenseVoice 识别音频…", std::string(PHASE_KEYFRAMES)}));
  ASSERT_FALSE(progress_.empty());
  // Progress ends at the full duration, 486 of 486.
  EXPECT_EQ(progress_.back(), (std::pair<double, double>{486, 486}));
  const auto posts = server_->requests_to("/stt");
  ASSERT_EQ(posts.size(), 1u);
  // The posted body is the downloaded audio, byte for byte.
  EXPECT_EQ(posts[0].body, video_.audio);
  // The audio is fetched for part 1's cid.
  EXPECT_EQ(server_->requests_to("/x/player/playurl").at(0).param("cid"), "1001");
}

// The page's offline and on-this-machine choices, with Gemini and OpenAI
// keys set: no local speech service means no transcription at all (and no
// audio download); with one, it alone gets the audio, whatever the request's
// asr_provider says.
TEST_F(FetchJob, ALocalChoiceNeverSendsTheAudioOffTheMachine) {
  video_.track = false;
  video_.audio = std::string("ftyp\0 audio bytes", 17);
  // A private TMPDIR, so any temporary audio file the job leaves would show up in this folder.
  fs::create_directories(temp_.path() / "tmp");
  asr_env_.set("GEMINI_API_KEY", "AIzaTestKey")
      .set("OPENAI_API_KEY", "sk-test")
      .set("TMPDIR", (temp_.path() / "tmp").string());
  const std::string gemini_path = "/models/gemini-2.5-flash:generateContent";
  const std::string openai_path = "/audio/transcriptions";
  // Registers the video plus the local route and both cloud speech routes, all for POST.
  const auto install_speech_routes = [&] {
    video_.serve(*server_);
    server_->on("/stt", fakes::json_reply(R"({"text":"本机的一句话。"})"), {}, "POST");
    server_->on(gemini_path, gemini_reply(), {}, "POST");
    server_->on(openai_path, fakes::json_reply(R"({"text":"云端。"})"), {}, "POST");
  };
  // Counts requests that reached either cloud route.
  const auto cloud_requests = [&] {
    return server_->requests_to(gemini_path).size() + server_->requests_to(openai_path).size();
  };
  // Runs the job's own transcriber after fresh routes and an emptied cache.
  const auto run_real = [&](const Json& body) {
    server_->clear_requests();
    fs::remove_all(temp_.path() / "cache");  // each case transcribes anew
    install_speech_routes();
    return run_fetch_job(body, {}, {});
  };
  const struct {
    const char* name;
    Json members;
  } cases[] = {
      {"vosk-cn", {{"model", "vosk-cn"}}},
      {"tiny", {{"model", "tiny"}}},
      {"base", {{"model", "base"}}},
      {"small", {{"model", "small"}, {"transcribe", true}}},
      {"tiny as the transcribe text", {{"transcribe", "tiny"}}},
      {"small with a cloud provider and key",
       {{"model", "small"}, {"asr_provider", "gemini"}, {"asr_key", "AIzaRequestKey"}}},
  };

  // The fakes do see a cloud choice's audio.
  ASSERT_TRUE(run_real(request({{"model", "gemini"}})));
  // Each cloud choice reaches exactly its own route, which gives meaning to the zero cloud counts
  // below.
  EXPECT_EQ(server_->requests_to(gemini_path).size(), 1u);
  ASSERT_TRUE(run_real(request({{"model", "whisper-api"}})));
  EXPECT_EQ(server_->requests_to(openai_path).size(), 1u);

  // Without a local service each local choice fails with the same message before any audio address
  // is asked for, and no temporary file is written.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("no local service, ") + c.name);
    auto result = run_real(request(c.members));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "转写失败：" + std::string(NO_LOCAL_ENGINE_MESSAGE));
    EXPECT_EQ(cloud_requests(), 0u);
    EXPECT_TRUE(server_->requests_to("/x/player/playurl").empty()) << "no audio is fetched";
    EXPECT_TRUE(fs::is_empty(temp_.path() / "tmp"));
  }

  // Scoped to the rest of the test: each local choice now goes to /stt once, even when
  // asr_provider names a cloud provider with a key.
  fakes::ScopedEnv stt("LORVANE_STT_URL", server_->url("/stt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("local service set, ") + c.name);
    auto result = run_real(request(c.members));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(server_->requests_to("/stt").size(), 1u);
    EXPECT_EQ(cloud_requests(), 0u);
    EXPECT_NE(result->note.find("本机的一句话。"), std::string::npos);
  }
}

// Without a local speech service a local choice still takes what that
// service transcribed before, from the transcript cache, with no download
// and nothing sent anywhere; only the local service's own key counts, so a
// cloud transcript of the same part or another local model is a miss.
TEST_F(FetchJob, ALocalChoiceTakesWhatTheLocalServiceTranscribedBefore) {
  video_.track = false;
  video_.audio = std::string("ftyp\0 audio bytes", 17);
  fs::create_directories(temp_.path() / "tmp");
  asr_env_.set("GEMINI_API_KEY", "AIzaTestKey").set("TMPDIR", (temp_.path() / "tmp").string());
  const std::string gemini_path = "/models/gemini-2.5-flash:generateContent";
  video_.serve(*server_);
  server_->on("/stt", fakes::json_reply(R"({"text":"本机的一句话。"})"), {}, "POST");
  server_->on(gemini_path, gemini_reply(), {}, "POST");
  // A cloud transcript of this part is cached first.
  ASSERT_TRUE(run_fetch_job(request({{"model", "gemini"}}), {}, {}));
  {
    fakes::ScopedEnv stt("LORVANE_STT_URL", server_->url("/stt"));
    // Then the local service transcribes the same part, and its result goes into the cache too.
    auto made = run_fetch_job(request({{"model", "tamsk"}}), {}, {});
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(server_->requests_to("/stt").size(), 1u);
  }

  // With no local service, the plain local choices and the local default model hit the cache,
  // while another local model name misses and fails.
  const struct {
    const char* name;
    Json members;
    bool hit;
  } cases[] = {
      {"vosk-cn", {{"model", "vosk-cn"}}, true},
      {"tiny as the transcribe text", {{"transcribe", "tiny"}}, true},
      {"small with a cloud provider and key",
       {{"model", "small"}, {"asr_provider", "gemini"}, {"asr_key", "AIzaRequestKey"}},
       true},
      {"base with the local service's default model",
       {{"model", "base"}, {"asr_model", "sensevoice-local"}},
       true},
      {"base with another local model", {{"model", "base"}, {"asr_model", "paraformer"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear_requests();
    // A separate phase list for each case, checked only on cache hits.
    std::vector<std::string> phases;
    auto result = run_fetch_job(request(c.members),
                                [&](const std::string& phase) { phases.push_back(phase); }, {});
    EXPECT_TRUE(server_->requests_to("/x/player/playurl").empty()) << "no audio is fetched";
    EXPECT_TRUE(server_->requests_to("/stt").empty());
    EXPECT_TRUE(server_->requests_to(gemini_path).empty());
    EXPECT_TRUE(fs::is_empty(temp_.path() / "tmp"));
    if (!c.hit) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "转写失败：" + std::string(NO_LOCAL_ENGINE_MESSAGE));
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(result->note.find("本机的一句话。"), std::string::npos);
    EXPECT_EQ(result->note.find("云端。"), std::string::npos);
    // A hit reports a cache-reading phase after the subtitle phase, and nothing else.
    EXPECT_EQ(phases,
              (std::vector<std::string>{std::string(PHASE_VIDEO_INFO), std::string(PHASE_SUBTITLES),
                                        "正在读取转写缓存…"}));
  }
}

TEST_F(FetchJob, HandsTheRequestsSpeechValuesOn) {
  video_.track = false;
  // Each text value is trimmed, including a newline and a leading ideographic space. A blank
  // asr_model becomes nullopt, and model tamsk is passed as the provider.
  auto result = run(request({{"model", "tamsk"},
                             {"cookie", " SESSDATA=c \n"},
                             {"asr_key", " key "},
                             {"asr_base", "\u3000http://base/v1 "},
                             {"asr_model", " "},
                             {"frames", 2}}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].page, 1u);
  EXPECT_EQ(calls_[0].provider, "tamsk");
  EXPECT_EQ(calls_[0].key, "key");
  EXPECT_EQ(calls_[0].base, "http://base/v1");
  EXPECT_EQ(calls_[0].model, std::nullopt);
  EXPECT_EQ(calls_[0].cookie, "SESSDATA=c");
  // Only the fake's 5 of 10 progress arrives in this run.
  EXPECT_EQ(progress_, (std::vector<std::pair<double, double>>{{5, 10}}));
  EXPECT_EQ(phases_,
            (std::vector<std::string>{std::string(PHASE_VIDEO_INFO), std::string(PHASE_SUBTITLES),
                                      "正在下载音频…", std::string(PHASE_KEYFRAMES)}));
  EXPECT_EQ(fakes::read_file(result->path),
            expected_note(1, transcript_.cues, "en", result->frames));
}

TEST_F(FetchJob, KeepsALockedTrackOutWithoutTranscribing) {
  // No track and a locked flag: the job neither transcribes nor fails, and still takes keyframes.
  video_.track = false;
  video_.locked = true;
  auto result = run(request({{"frames", 3}}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(result->frames.size(), 3u);
  EXPECT_EQ(fakes::read_file(result->path), expected_note(1, {}, "none", result->frames));
  EXPECT_NE(result->note.find("locked"), std::string::npos);
}

TEST_F(FetchJob, AFailedKeyframePickOnlyWarns) {
  // An empty sheet makes keyframe extraction fail.
  video_.sheet.clear();
  auto result = run(request({{"frames", 6}}));
  ASSERT_TRUE(result) << result.error();
  // The same extraction, run directly for 6 frames over the 486-second duration into a scratch
  // folder, gives the error that the warning carries.
  const auto picked = storyboard::extract_keyframes(video_.bvid, 1, temp_.path() / "x", 6, 486);
  ASSERT_FALSE(picked);
  EXPECT_EQ(result->warning, "跳过关键帧：" + picked.error());
  EXPECT_TRUE(result->frames.empty());
  // The note is still written, with the track's cues and no frames.
  EXPECT_EQ(fakes::read_file(result->path), expected_note(1, track_cues(), "zh-CN", {}));
  const Json json = fetch_result_to_json(*result);
  EXPECT_EQ(json["warning"], "跳过关键帧：" + picked.error());
  EXPECT_EQ(json["frames"], Json::array());
  EXPECT_EQ(dump_json(json["frames_count"]), "0");
}

TEST_F(FetchJob, TakesAnyFrameCountTheSheetCanGive) {
  // The largest uint64 count is accepted without a warning, and the fake sheet yields 100 frames.
  auto result = run(request({{"frames", std::numeric_limits<std::uint64_t>::max()}}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->warning);
  EXPECT_EQ(result->frames.size(), 100u);
}

TEST_F(FetchJob, EndsWithTheCalleesMessageAndWritesNothingBeforeTheKeyframes) {
  auto client = bilibili::build_platform_client(std::nullopt);
  // The platform client's message for a video the fake does not serve, taken before any route
  // exists.
  const std::string unknown =
      bilibili::fetch_video_info(*client, bilibili::VideoRef{{}, "BV1xx411c7mD", 1}).error();
  // A blank target, a body that is not an object and a non-string target share one message. An
  // unknown video ends the job with the client's message, even though frames were asked for.
  const struct {
    const char* name;
    Json body;
    std::string message;
  } cases[] = {
      {"empty target", request({{"target", " "}}), "请输入 B 站视频链接、BV 号或 av 号。"},
      {"no object", Json::array({1, 2}), "请输入 B 站视频链接、BV 号或 av 号。"},
      {"target not a string", request({{"target", 5}}), "请输入 B 站视频链接、BV 号或 av 号。"},
      {"unknown video", request({{"target", "BV1xx411c7mD"}, {"frames", 3}}), unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.body);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    // No notes folder is made in any case.
    EXPECT_FALSE(fs::exists(temp_.path() / "notes"));
  }
}

TEST_F(FetchJob, FailsWithTheSubtitleOrTranscriptionMessage) {
  video_.serve(*server_);
  // The player route for this bvid now answers with an error code, so the subtitle step fails.
  server_->on("/x/player/v2", fakes::json_reply(R"({"code":-400,"message":"请求错误"})"),
              {{"bvid", video_.bvid}});
  auto client = bilibili::build_platform_client(std::nullopt);
  const std::string player_error =
      bilibili::fetch_subtitles(*client, video_.bvid, 1001, 85440373).error();
  // No transcriber is given, and the failure is the subtitle client's own message without a
  // prefix.
  auto result = run_fetch_job(request(), {}, {}, Transcriber());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), player_error);

  server_->clear_routes();
  video_.track = false;
  // The fake transcriber fails, and its message comes back after the transcription-failure prefix.
  transcribe_error_ = "没有可用的转写方式";
  result = run(request({{"transcribe", true}, {"frames", 2}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "转写失败：没有可用的转写方式");
  EXPECT_FALSE(fs::exists(temp_.path() / "notes"));
}

TEST_F(FetchJob, FailsToCreateTheFolderOrWriteTheNote) {
  // A plain file at the parent path stops the folders from being created.
  fakes::write_file(temp_.path() / "notes", "a file where the folder should be");
  auto result = run(request({{"frames", 2}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("创建目录失败：", 0), 0u) << result.error();

  fs::remove(temp_.path() / "notes");
  // A folder sits where the note should go; creating it also makes out_.
  fs::create_directories(note_path());  // a folder in the note's place
  result = run(request({{"frames", 2}}));
  ASSERT_FALSE(result);
  // The write error carries the system's text for writing to a directory.
  EXPECT_EQ(result.error(), "写入文件失败：Is a directory");
  // The keyframes stay for the note that is already there.
  const fs::path frames = out_ / (note_path().stem().string() + "_frames");
  // The two keyframes were written before the note failed, and they are kept.
  EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()), 2);
}

// A file size limit makes the note's write fail half-way; the older note stays
// as it was and no temporary file is left behind.
TEST_F(FetchJob, AFailedWriteKeepsTheOlderNoteByteForByte) {
  fs::create_directories(out_);
  const std::string older = "an older note\n";
  fakes::write_file(note_path(), older);
  // SIGXFSZ would end the process when the limit is passed; ignoring it makes the write fail with
  // EFBIG instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // At 1024 bytes the limit stops the note's write part way.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = run(request());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "写入文件失败：File too large");
  EXPECT_EQ(fakes::read_file(note_path()), older);
  // One entry remains: the older note, with no temporary file and no frames folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

// Whole jobs through the job table: one held by a slow platform, the other
// answered and finished meanwhile.
TEST_F(FetchJob, AJobOnASlowPlatformHoldsUpNoOther) {
  fakes::FakeVideo slow;
  slow.bvid = "BV1S1ow00000";
  // A second fake video with a 700 ms delay set, started first.
  slow.delay = 700ms;
  slow.serve(*server_);
  video_.serve(*server_);
  // The table's job function runs the fetch with no transcriber and turns its result into JSON.
  JobTable table([](const Json& body, const cloud_asr::PhaseCallback& on_phase,
                    const cloud_asr::ProgressCallback& on_progress) -> Result<Json> {
    auto result = run_fetch_job(body, on_phase, on_progress, Transcriber());
    if (!result) return fail(result.error());
    return fetch_result_to_json(*result);
  });
  const std::string held = table.start(request({{"target", slow.bvid}}));
  const std::string quick = table.start(request());
  // Both waits share one 20-second deadline, so the test cannot hang.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  Json status = table.status(quick);
  while (status["status"] == JOB_RUNNING && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(table.status(held)["status"], JOB_RUNNING);
    std::this_thread::sleep_for(5ms);
    status = table.status(quick);
  }
  EXPECT_EQ(status["status"], JOB_DONE);
  // The quick job finished while the held one is still running, so it was not queued behind it.
  EXPECT_EQ(table.status(held)["status"], JOB_RUNNING);
  EXPECT_EQ(status["result"]["note"], fakes::read_file(note_path()));
  while (table.status(held)["status"] == JOB_RUNNING &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(table.status(held)["status"], JOB_DONE);
  // A finished job reports the done phase.
  EXPECT_EQ(table.status(held)["phase"], PHASE_DONE);
}

// The process-wide table runs the real pipeline: an empty body fails on its
// empty target.
TEST_F(FetchJob, TheServiceTableRunsTheFetchPipeline) {
  // An empty body fails at once on its missing target; job ids are 32 characters long.
  const std::string id = start_job(Json::object());
  EXPECT_EQ(id.size(), 32u);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  Json status = job_status(id);
  while (status["status"] == JOB_RUNNING && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    status = job_status(id);
  }
  // A failed job reports zero progress as floats, the error both at top level and inside result,
  // and a failure phase.
  EXPECT_EQ(
      dump_json(status),
      R"({"done":0.0,"error":"请输入 B 站视频链接、BV 号或 av 号。","phase":"失败",)"
      R"("result":{"error":"请输入 B 站视频链接、BV 号或 av 号。"},"status":"error","total":0.0})");
  // An unknown id gives only an error member.
  EXPECT_EQ(dump_json(job_status("")), R"({"error":"任务不存在或已结束"})");
}

}  // namespace
}  // namespace lorvane::server
