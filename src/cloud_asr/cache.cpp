/*
 * Stores and reads cloud transcripts as one JSON file per video, page and model key. Writing
 * builds a fixed record with ordered keys and replaces the file whole, with owner-only access.
 * Reading first tries a strict pass: one value, no repeated keys, bounded depth, exact member
 * types, in object or positional-array form. When that pass refuses the content, a lenient pass
 * needs only a cues array of recognizable cue objects. Both directions resolve the folder through
 * usable_cache_dir, and every file name is built from sanitized parts.
 */
#include "cloud_asr/cache.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <initializer_list>
#include <set>
#include <system_error>

#include "common/env.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

using bilibili::Cue;

// Content starting with these bytes is refused by both reads.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// Language of a strictly read file without one, and of a file whose stored
// language is empty (strict) or not a string (lenient).
constexpr std::string_view kDefaultLanguage = "zh";
// Given to the transcript when a strictly read language is the empty text, or when the lenient
// read finds no language string.
constexpr std::string_view kUnknownLanguage = "unknown";

// Only ASCII letters, digits, '-', '.' and '_' are kept; everything else, '/' included, becomes
// '_', so no built name holds a path separator.
bool is_safe_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'-' || c == U'.' || c == U'_';
}

// --- Strict reading ---------------------------------------------------------

// A SAX pass over the text that accepts exactly one JSON value whose objects
// never repeat a key, nested at most kMaxJsonDepth deep. The parser itself is
// iterative, so the depth bound is what keeps the key sets bounded.
class UniqueKeyChecker {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(); }
  // insert reports false for a key already seen in the innermost open object, which stops the
  // parse: {"s":1,"s":2} is refused.
  bool key(string_t& key) { return open_keys_.back().insert(key).second; }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  // Returning false makes sax_parse report failure for malformed text.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

 private:
  bool open() {
    // With kMaxJsonDepth at N, opening container N+1 is refused.
    if (open_keys_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
    open_keys_.emplace_back();
    return true;
  }
  bool close() {
    open_keys_.pop_back();
    return true;
  }
  // Arrays get a set as well, so the vector's size is always the current nesting depth.
  std::vector<std::set<std::string>> open_keys_;  // one per open container
};

bool is_single_value_without_repeated_keys(std::string_view content) {
  UniqueKeyChecker checker;
  try {
    // strict=true also makes anything after the first value an error.
    return Json::sax_parse(content.data(), content.data() + content.size(), &checker,
                           Json::input_format_t::json, /*strict=*/true,
                           /*ignore_comments=*/false);
  } catch (const std::exception&) {
    // Any exception counts as refusal, so the caller falls back to the lenient read.
    return false;
  }
}

// One JSON value, with JSON white space only around it (a byte order mark,
// which the parser would skip, is not white space).
std::optional<Json> parse_content(std::string_view content) {
  if (content.starts_with(kUtf8ByteOrderMark)) return std::nullopt;
  auto parsed = parse_json(content);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_page_number(const Json& value) {
  if (value.is_number_unsigned()) return true;
  // A signed integer counts only when it is not negative: page -1 is refused, 0 is accepted.
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

std::optional<CachedCue> strict_cue(const Json& value) {
  const Json* s = nullptr;
  const Json* e = nullptr;
  const Json* t = nullptr;
  if (value.is_object()) {
    s = json_member(value, "s");
    e = json_member(value, "e");
    t = json_member(value, "t");
  } else if (value.is_array() && value.size() == 3) {
    s = &value[0];
    e = &value[1];
    t = &value[2];
  }
  if (s == nullptr || e == nullptr || t == nullptr) return std::nullopt;
  // Any JSON number is accepted for the times, integers included, and read as double.
  if (!s->is_number() || !e->is_number() || !t->is_string()) return std::nullopt;
  return CachedCue{s->get<double>(), e->get<double>(), t->get<std::string>()};
}

// The record's members, from the object form or the five-value array form.
struct RecordMembers {
  const Json* bvid = nullptr;
  const Json* page = nullptr;
  const Json* model = nullptr;     // optional
  const Json* language = nullptr;  // optional
  const Json* cues = nullptr;
};

std::optional<RecordMembers> record_members(const Json& value) {
  if (value.is_object()) {
    return RecordMembers{json_member(value, "bvid"), json_member(value, "page"),
                         json_member(value, "model"), json_member(value, "language"),
                         json_member(value, "cues")};
  }
  // Positional order is bvid, page, model, language, cues, matching RecordMembers.
  if (value.is_array() && value.size() == 5) {
    return RecordMembers{&value[0], &value[1], &value[2], &value[3], &value[4]};
  }
  return std::nullopt;
}

std::optional<CachePayload> strict_payload(const Json& value) {
  const auto members = record_members(value);
  if (!members) return std::nullopt;
  const auto& [bvid, page, model, language, cues] = *members;
  if (bvid == nullptr || !bvid->is_string()) return std::nullopt;
  if (page == nullptr || !is_page_number(*page)) return std::nullopt;
  // model and language may be missing but must be strings when present; a missing model becomes
  // the empty text and a missing language kDefaultLanguage.
  if (model != nullptr && !model->is_string()) return std::nullopt;
  if (language != nullptr && !language->is_string()) return std::nullopt;
  if (cues == nullptr || !cues->is_array()) return std::nullopt;
  CachePayload payload{bvid->get<std::string>(),
                       page->get<std::uint64_t>(),
                       model ? model->get<std::string>() : std::string(),
                       language ? language->get<std::string>() : std::string(kDefaultLanguage),
                       {}};
  for (const Json& item : *cues) {
    auto cue = strict_cue(item);
    // One malformed cue refuses the whole record rather than dropping that cue.
    if (!cue) return std::nullopt;
    payload.cues.push_back(std::move(*cue));
  }
  return payload;
}

// --- Lenient reading --------------------------------------------------------

std::optional<Cue> lenient_cue(const Json& value) {
  // Unlike the strict read, the positional array form of a cue is not accepted.
  if (!value.is_object()) return std::nullopt;
  // The short key written by cache_payload_text is given first, then the long one.
  const Json* start = json_first_member(value, {"s", "start"});
  const Json* end = json_first_member(value, {"e", "end"});
  const Json* text = json_first_member(value, {"t", "text"});
  if (start == nullptr || end == nullptr || text == nullptr) return std::nullopt;
  if (!start->is_number() || !end->is_number() || !text->is_string()) return std::nullopt;
  return Cue{start->get<double>(), end->get<double>(), text->get<std::string>()};
}

// --- The cache folder -------------------------------------------------------

// The default folder lives in the shared temporary folder, where anyone may
// have made that name first. It is used only as a real folder (not a link)
// of the current user that nobody else may write to; else the cache is
// unavailable.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat does not follow links, so a symbolic link fails S_ISDIR even when it points to a private
  // folder.
  if (::lstat(folder.c_str(), &info) != 0) return false;
  // Mode 0755 passes; 0775 or 0777 fails because a group or others write bit is set.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder to read from or write to, or nothing when the cache cannot be
// used. A folder named by a variable is the user's own choice and is used as
// it is (created with its parents on a write). The default folder is created
// 0700 on a write and checked each time.
std::optional<std::filesystem::path> usable_cache_dir(bool for_write) {
  const std::filesystem::path folder = cache_dir();
  if (first_env(CACHE_DIR_VARIABLES)) {
    if (for_write) {
      std::error_code ignored;
      // Errors are ignored here; the later file write then meets the problem itself.
      std::filesystem::create_directories(folder, ignored);
    }
    return folder;
  }
  if (for_write) (void)::mkdir(folder.c_str(), 0700);  // EEXIST: checked below
  if (!is_private_folder(folder)) return std::nullopt;
  return folder;
}

// --- Writing ----------------------------------------------------------------

bool all_times_finite(const std::vector<Cue>& cues) {
  // NaN or infinite times refuse the whole transcript, since JSON has no literal for them.
  for (const Cue& cue : cues) {
    if (!std::isfinite(cue.start) || !std::isfinite(cue.end)) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path cache_dir() {
  if (auto folder = first_env(CACHE_DIR_VARIABLES)) return std::filesystem::path(*folder);
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  // Both an error and an empty result fall back to /tmp.
  if (error || temporary.empty()) temporary = "/tmp";
  return temporary / DEFAULT_CACHE_FOLDER;
}

std::string cache_safe_text(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  // Works on decoded characters, so a two-byte "é" gives a single '_', not one per byte.
  for (char32_t c : decode_utf8(text)) {
    safe.push_back(is_safe_char(c) ? static_cast<char>(c) : '_');
  }
  return safe;
}

std::string cache_key(std::string_view provider, std::string_view model) {
  // Only the model is sanitized here: model "base v2" gives "base_v2" after the provider part.
  return fmt::format("cloud-{}-{}", provider, cache_safe_text(model));
}

std::string cache_file_name(std::string_view bvid, std::uint64_t page, std::string_view key) {
  // Each part is sanitized again: bvid "BV1x", page 2 and key "cloud-a-b" give
  // "BV1x_p2_cloud-a-b.json".
  return fmt::format("{}_p{}_{}.json", cache_safe_text(bvid), page, cache_safe_text(key));
}

std::filesystem::path cache_file_path(std::string_view bvid, std::uint64_t page,
                                      std::string_view key) {
  // Joins cache_dir without the ownership check that usable_cache_dir makes.
  return cache_dir() / cache_file_name(bvid, page, key);
}

std::string cache_payload_text(const CachePayload& payload) {
  // OrderedJson keeps insertion order, so each cue is written as s, e, t and the record as bvid,
  // page, model, language, cues.
  OrderedJson cues = OrderedJson::array();
  for (const CachedCue& cue : payload.cues) {
    OrderedJson item = OrderedJson::object();
    item["s"] = cue.s;
    item["e"] = cue.e;
    item["t"] = cue.t;
    cues.push_back(std::move(item));
  }
  OrderedJson record = OrderedJson::object();
  record["bvid"] = payload.bvid;
  record["page"] = payload.page;
  record["model"] = payload.model;
  record["language"] = payload.language;
  record["cues"] = std::move(cues);
  return dump_json(record);
}

std::optional<Transcript> read_cache_strict(std::string_view content) {
  // The key and depth check runs first because parse_content does neither.
  if (!is_single_value_without_repeated_keys(content)) return std::nullopt;
  const auto document = parse_content(content);
  if (!document) return std::nullopt;
  auto payload = strict_payload(*document);
  if (!payload) return std::nullopt;
  Transcript transcript;
  // An empty stored language becomes "unknown"; a missing one has already become kDefaultLanguage
  // in strict_payload.
  transcript.language =
      payload->language.empty() ? std::string(kUnknownLanguage) : std::move(payload->language);
  transcript.cues.reserve(payload->cues.size());
  for (CachedCue& cue : payload->cues) {
    transcript.cues.push_back(Cue{cue.s, cue.e, std::move(cue.t)});
  }
  return transcript;
}

// Checks no bvid, page or model and allows repeated keys, so it accepts records the strict pass
// refuses, such as cues written with start, end and text.
std::optional<Transcript> read_cache_lenient(std::string_view content) {
  const auto document = parse_content(content);
  if (!document) return std::nullopt;
  const Json* cues = json_member(*document, "cues");
  if (cues == nullptr || !cues->is_array()) return std::nullopt;
  Transcript transcript;
  const Json* language = json_member(*document, "language");
  transcript.language = language != nullptr && language->is_string()
                            ? language->get<std::string>()
                            : std::string(kUnknownLanguage);
  for (const Json& item : *cues) {
    auto cue = lenient_cue(item);
    // Here too one bad cue refuses everything; no partial transcript is returned.
    if (!cue) return std::nullopt;
    transcript.cues.push_back(std::move(*cue));
  }
  return transcript;
}

std::optional<Transcript> read_cached_transcript(std::string_view bvid, std::uint64_t page,
                                                 std::string_view key) {
  const auto folder = usable_cache_dir(/*for_write=*/false);
  if (!folder) return std::nullopt;
  const auto content =
      read_file_bytes(*folder / cache_file_name(bvid, page, key), kMaxCacheFileBytes);
  if (!content) return std::nullopt;
  // The strict read is tried first; only when it refuses the content does the lenient read run.
  if (auto strict = read_cache_strict(*content)) return strict;
  return read_cache_lenient(*content);
}

std::optional<std::filesystem::path> write_cached_transcript(std::string_view bvid,
                                                             std::uint64_t page,
                                                             std::string_view key,
                                                             std::string_view language,
                                                             const std::vector<Cue>& cues) {
  // Checked before the folder is resolved, so a refused transcript never creates the cache folder.
  if (!all_times_finite(cues)) return std::nullopt;
  const auto folder = usable_cache_dir(/*for_write=*/true);
  if (!folder) return std::nullopt;
  const std::filesystem::path path = *folder / cache_file_name(bvid, page, key);

  // The key is stored in the record's model member; the strict read checks only that it is a
  // string.
  CachePayload payload{std::string(bvid), page, std::string(key), std::string(language), {}};
  payload.cues.reserve(cues.size());
  for (const Cue& cue : cues) payload.cues.push_back(CachedCue{cue.start, cue.end, cue.text});
  // A failed replacement gives no path; the caller sees only the empty result.
  if (!replace_file(path, cache_payload_text(payload), FileAccess::OwnerOnly)) return std::nullopt;
  return path;
}

}  // namespace lorvane::cloud_asr
