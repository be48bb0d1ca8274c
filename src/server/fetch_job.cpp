/*
 * Turns one fetch request into one note file and a result for the page. run_fetch_job reads the
 * request, settles the output folder, builds its own platform client, resolves the target and
 * reads the video information. It then takes the cues from a subtitle track, or from speech
 * recognition when no track exists and transcription is on. With a positive frame count it
 * extracts keyframes into a folder named after the note and links them; a failed extraction turns
 * into a warning, not an error. The Markdown is built with one local date and written to disk, and
 * fetch_result_to_json shapes the FetchResult into the page's JSON.
 */
#include "server/fetch_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "bilibili/client.hpp"
#include "bilibili/subtitles.hpp"
#include "bilibili/target.hpp"
#include "cloud_asr/provider.hpp"
#include "cloud_asr/transcribe.hpp"
#include "common/env.hpp"
#include "common/files.hpp"
#include "common/home_path.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "note/file_name.hpp"
#include "note/note_markdown.hpp"
#include "note/note_text.hpp"
#include "server/fetch_request.hpp"
#include "storyboard/storyboard.hpp"

namespace lorvane::server {
namespace {

namespace fs = std::filesystem;

// The native path bytes pass through sanitize_utf8, so the JSON value holds text even when a
// file-system name is not valid UTF-8.
std::string path_text(const fs::path& path) { return sanitize_utf8(path.native()); }

// An empty callback is allowed; the phase is then simply not reported.
void report_phase(const cloud_asr::PhaseCallback& on_phase, std::string_view phase) {
  if (on_phase) on_phase(std::string(phase));
}

// The part the job works on: the requested page, at most the number of parts.
std::uint64_t selected_page(const bilibili::VideoInfo& video, std::uint64_t page) {
  // With no parts listed the page passes through unchanged, and read_subtitles then returns
  // without indexing. Otherwise it is capped: page 5 of a 3-part video gives 3.
  if (video.pages.empty()) return page;
  return std::min<std::uint64_t>(page, video.pages.size());
}

// The timed text of the note and where it came from.
struct TimedText {
  // Keeps a named language for a note that ends up with no cues at all.
  std::string language = std::string(NO_LANGUAGE);
  std::vector<bilibili::Cue> cues;
  bool from_track = false;  // a subtitle track was found (its cues may be empty)
};

Result<TimedText> read_subtitles(http::Client& client, const bilibili::VideoInfo& video,
                                 std::uint64_t page) {
  TimedText text;
  // Pages are 1-based: read_fetch_request never yields 0 and selected_page caps the page at
  // pages.size(), so pages[page - 1] stays in range.
  if (video.pages.empty()) return text;
  const std::uint64_t cid = video.pages[page - 1].cid;
  // A zero cid skips the fetch; from_track stays false, so transcription may still run.
  if (cid == 0) return text;
  auto track = bilibili::fetch_subtitles(client, video.bvid, cid, video.aid);
  if (!track) return fail(std::move(track.error()));
  // A successful fetch can still hold no track; from_track then stays false, and a later
  // transcription fills the cues.
  if (*track) {
    text.language = std::move((*track)->lan);
    text.cues = std::move((*track)->cues);
    text.from_track = true;
  }
  return text;
}

// A choice of this machine never falls back to a cloud service: without a
// local speech service only a transcript that service made before (cached
// under its key) serves, and a miss ends the job before any download.
Result<cloud_asr::Transcript> transcript_for(const FetchRequest& request,
                                             const bilibili::VideoInfo& video, std::uint64_t page,
                                             const std::string& choice,
                                             const Transcriber& transcribe,
                                             const cloud_asr::PhaseCallback& on_phase,
                                             const cloud_asr::ProgressCallback& on_progress) {
  // The hint is worked out for both paths; for a local choice pick_asr_provider always gives the
  // tamsk provider.
  const std::optional<std::string> hint = pick_asr_provider(choice, request.asr_provider);
  // Only when first_env finds none of cloud_asr::STT_URL_VARIABLES set does a local choice fall
  // back to the cache; the transcriber is never called then, so no audio is downloaded.
  if (is_local_choice(choice) && !first_env(cloud_asr::STT_URL_VARIABLES)) {
    auto cached = cloud_asr::cached_transcript(video, page, hint, request.asr_key,
                                               request.asr_model, on_phase);
    // A cache miss of any kind is reported as NO_LOCAL_ENGINE_MESSAGE, which tells the user how to
    // set up the local service.
    if (!cached) return fail(std::string(NO_LOCAL_ENGINE_MESSAGE));
    return std::move(*cached);
  }
  return transcribe(video, page, hint, request.asr_key, request.asr_base, request.asr_model,
                    request.cookie, on_phase, on_progress);
}

Result<void> transcribe_into(TimedText& text, const FetchRequest& request,
                             const bilibili::VideoInfo& video, std::uint64_t page,
                             const std::string& choice, const Transcriber& transcribe,
                             const cloud_asr::PhaseCallback& on_phase,
                             const cloud_asr::ProgressCallback& on_progress) {
  auto transcript = transcript_for(request, video, page, choice, transcribe, on_phase, on_progress);
  // The transcriber's message is wrapped in kTranscribeFailed; the text is left untouched on
  // failure.
  if (!transcript) return fail(fmt::format(kTranscribeFailed, transcript.error()));
  // The transcript's language replaces NO_LANGUAGE, while from_track stays false.
  text.language = std::move(transcript->language);
  text.cues = std::move(transcript->cues);
  return {};
}

// The note's frames from the saved keyframes; a file name that is missing or
// not UTF-8 leaves its keyframe out.
std::vector<note::NoteFrame> note_frames(const std::vector<storyboard::Keyframe>& keyframes,
                                         std::string_view folder_name) {
  std::vector<note::NoteFrame> frames;
  for (const storyboard::Keyframe& keyframe : keyframes) {
    // Only the file name is kept; the link is relative to the note's folder. For example, a
    // keyframe at .../x_frames/a.jpg with folder_name "x_frames" gives "x_frames/a.jpg".
    const std::string name = keyframe.path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) continue;
    frames.push_back(note::NoteFrame{keyframe.time, fmt::format("{}/{}", folder_name, name)});
  }
  return frames;
}

struct PickedFrames {
  std::vector<note::NoteFrame> frames;
  std::optional<std::string> warning;
};

PickedFrames pick_frames(const bilibili::VideoInfo& video, std::uint64_t page,
                         const fs::path& folder, const fs::path& note_path, std::uint64_t count) {
  // The keyframes go into a sibling folder of the note; the video duration is handed to the
  // extractor as seconds in a double.
  const std::string folder_name = frames_folder_name(note_path, video.bvid);
  auto keyframes = storyboard::extract_keyframes(video.bvid, page, folder / folder_name, count,
                                                 static_cast<double>(video.duration));
  // On failure the job goes on with no frames and only this warning.
  if (!keyframes) return {{}, fmt::format(kKeyframesSkipped, keyframes.error())};
  return {note_frames(*keyframes, folder_name), std::nullopt};
}

Result<void> write_note(const fs::path& note_path, std::string_view text) {
  std::error_code error;
  // An existing folder is no error; only a real failure ends the write.
  fs::create_directories(note_path.parent_path(), error);
  if (error) return fail(fmt::format(kCreateDirFailed, error.message()));
  // Both failure kinds are wrapped in their own message templates, so the page can tell a folder
  // problem from a write problem.
  if (auto written = replace_file(note_path, text); !written) {
    return fail(fmt::format(kWriteNoteFailed, written.error()));
  }
  return {};
}

}  // namespace

VideoMeta video_meta(const bilibili::VideoInfo& video) {
  // The publish time is turned into text by format_rfc3339; the other fields are copied one to
  // one.
  return VideoMeta{video.bvid,
                   video.aid,
                   video.title,
                   video.owner_name,
                   video.pic,
                   video.duration,
                   format_rfc3339(video.published),
                   video.view};
}

Json frames_to_json(std::span<const note::NoteFrame> frames) {
  Json items = Json::array();
  for (const note::NoteFrame& frame : frames) {
    // The timestamp is the clock text of the whole-second part of seconds, while "seconds" keeps
    // the exact value.
    items.push_back(Json{{"seconds", frame.seconds},
                         {"path", frame.path},
                         {"timestamp", note::clock_text(whole_seconds(frame.seconds))}});
  }
  return items;
}

Json fetch_result_to_json(const FetchResult& result) {
  const VideoMeta& meta = result.meta;
  // The same note text goes out under both "note" and "markdown".
  Json object = {
      {"note", result.note},
      {"markdown", result.note},
      {"path", path_text(result.path)},
      {"folder", path_text(result.folder)},
      {"frames_count", static_cast<std::uint64_t>(result.frames.size())},
      {"frames", frames_to_json(result.frames)},
      {"meta",
       {{"bvid", meta.bvid},
        {"aid", meta.aid},
        {"title", meta.title},
        {"author", meta.author},
        {"cover", meta.cover},
        {"duration", meta.duration},
        {"pubdate", meta.pubdate},
        {"views", meta.views}}},
  };
  // The key is only present when the keyframe picker failed.
  if (result.warning) object["warning"] = *result.warning;
  return object;
}

std::string frames_folder_name(const fs::path& note_path, std::string_view bvid) {
  const std::string stem = note_path.stem().native();
  // The fallback keeps the folder name valid text. For example, a note "a.md" gives "a_frames",
  // while a stem that is not UTF-8 with bvid B gives "B_frames".
  if (stem.empty() || !is_valid_utf8(stem)) return fmt::format("{}_frames", bvid);
  return fmt::format("{}_frames", stem);
}

Result<fs::path> resolve_output_dir(const std::optional<std::string>& outdir) {
  if (outdir) {
    // expand_home yields nothing only when the text needs the home folder and none is known.
    std::optional<fs::path> folder = expand_home(*outdir);
    if (!folder) return fail(std::string(kHomeFolderUnknown));
    return std::move(*folder);
  }
  std::error_code error;
  fs::path current = fs::current_path(error);
  // A failure to read the current directory is not an error; the relative "." is used instead.
  if (error) return fs::path(".");
  return current;
}

Result<FetchResult> run_fetch_job(const Json& request_json,
                                  const cloud_asr::PhaseCallback& on_phase,
                                  const cloud_asr::ProgressCallback& on_progress,
                                  const Transcriber& transcribe) {
  const FetchRequest request = read_fetch_request(request_json);
  const std::string choice = transcription_choice(request);
  // The folder is settled before any network request, so a bad "~" fails at once.
  auto folder = resolve_output_dir(request.outdir);
  if (!folder) return fail(std::move(folder.error()));

  report_phase(on_phase, PHASE_VIDEO_INFO);
  // Each job gets its own client, so concurrent jobs share no connection state.
  auto client = bilibili::build_platform_client(request.cookie);
  if (!client) return fail(std::move(client.error()));
  auto reference = bilibili::resolve_video_ref(*client, request.target);
  if (!reference) return fail(std::move(reference.error()));
  auto video = bilibili::fetch_video_info(*client, *reference);
  if (!video) return fail(std::move(video.error()));

  report_phase(on_phase, PHASE_SUBTITLES);
  const std::uint64_t page = selected_page(*video, request.page);
  auto text = read_subtitles(*client, *video, page);
  if (!text) return fail(std::move(text.error()));
  // A track that was found, even one with empty cues, suppresses transcription.
  if (!text->from_track && transcription_on(choice)) {
    auto transcribed =
        transcribe_into(*text, request, *video, page, choice, transcribe, on_phase, on_progress);
    if (!transcribed) return fail(std::move(transcribed.error()));
  }

  // One reading of the clock names the note and dates it, so a note made
  // around midnight carries one date.
  const CalendarDate today = local_today();
  FetchResult result;
  result.folder = std::move(*folder);
  result.path = result.folder / note::note_file_name(today, *video, page);
  // A frame count of 0 skips both the keyframe phase report and the extraction.
  if (request.frames > 0) {
    report_phase(on_phase, PHASE_KEYFRAMES);
    PickedFrames picked = pick_frames(*video, page, result.folder, result.path, request.frames);
    result.frames = std::move(picked.frames);
    result.warning = std::move(picked.warning);
  }

  const note::NoteOptions options{std::nullopt, page, today, true};
  std::optional<std::span<const note::NoteFrame>> frames;
  // With no frames the builder gets no list at all rather than an empty span.
  if (!result.frames.empty()) frames = result.frames;
  result.note = note::build_note_markdown(*video, text->cues, options, text->language, frames);
  // The metadata is only filled after the write succeeds; a failed write returns just the error.
  if (auto written = write_note(result.path, result.note); !written) {
    return fail(std::move(written.error()));
  }
  result.meta = video_meta(*video);
  return result;
}

}  // namespace lorvane::server
