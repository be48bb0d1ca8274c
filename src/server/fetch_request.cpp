/*
 * Reads the loosely typed JSON of a fetch request into a FetchRequest and decides how to
 * transcribe from it. read_fetch_request reads each member through json_member, and a member of
 * the wrong kind falls back to its default. transcription_choice then picks the model text over
 * the transcribe text. The resulting choice feeds transcription_on, is_local_choice and
 * pick_asr_provider, which the fetch job uses to decide whether, where and with which provider
 * hint speech is recognized.
 */
#include "server/fetch_request.hpp"

#include <algorithm>
#include <array>

#include "cloud_asr/provider.hpp"
#include "common/text.hpp"

namespace lorvane::server {
namespace {

// A number written as a non-negative integer (no fraction, no exponent).
std::optional<std::uint64_t> non_negative_integer(const Json* member) {
  if (member == nullptr) return std::nullopt;
  // Unsigned and signed integers are stored apart. A negative integer gives nothing, and a float
  // such as 2.0 is neither kind, so it also falls back to the default.
  if (member->is_number_unsigned()) return member->get<std::uint64_t>();
  if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(member->get<std::int64_t>());
  }
  return std::nullopt;
}

std::string trimmed_string(const Json* member) {
  if (member == nullptr || !member->is_string()) return {};
  return trim(member->get_ref<const std::string&>());
}

std::optional<std::string> trimmed_optional(const Json* member) {
  std::string text = trimmed_string(member);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string transcribe_text(const Json* member) {
  // true maps to "cloud" and false to the empty text, which transcription_on reads as off; any
  // other non-string gives the empty text too.
  if (member != nullptr && member->is_boolean()) return member->get<bool>() ? "cloud" : "";
  return trimmed_string(member);
}

}  // namespace

FetchRequest read_fetch_request(const Json& request) {
  FetchRequest read;
  read.target = trimmed_string(json_member(request, "target"));
  if (auto page = non_negative_integer(json_member(request, "page"))) {
    // A page of 0 is read as 1, and a missing or invalid page keeps the default 1. This keeps the
    // later pages[page - 1] index valid.
    read.page = *page == 0 ? 1 : *page;
  }
  read.frames = non_negative_integer(json_member(request, "frames")).value_or(0);
  read.outdir = trimmed_optional(json_member(request, "outdir"));
  read.cookie = trimmed_optional(json_member(request, "cookie"));
  read.model = trimmed_string(json_member(request, "model"));
  read.transcribe = transcribe_text(json_member(request, "transcribe"));
  if (const Json* provider = json_member(request, "asr_provider");
      provider != nullptr && provider->is_string()) {
    // The provider is neither trimmed nor checked; an empty string replaces "auto" as it stands.
    read.asr_provider = provider->get<std::string>();
  }
  read.asr_key = trimmed_optional(json_member(request, "asr_key"));
  read.asr_base = trimmed_optional(json_member(request, "asr_base"));
  read.asr_model = trimmed_optional(json_member(request, "asr_model"));
  return read;
}

std::string transcription_choice(const FetchRequest& request) {
  // Example: model "tiny" with transcribe "cloud" gives "tiny"; an empty model with transcribe
  // "cloud" gives "cloud".
  return request.model.empty() ? request.transcribe : request.model;
}

bool transcription_on(std::string_view choice) {
  return !(choice.empty() || choice == "0" || choice == "none" || choice == "false");
}

bool is_local_choice(std::string_view choice) {
  static constexpr std::array<std::string_view, 4> kLocal = {"vosk-cn", "tiny", "base", "small"};
  return std::find(kLocal.begin(), kLocal.end(), choice) != kLocal.end();
}

std::string pick_asr_provider(std::string_view choice, std::string_view asr_provider) {
  // A local choice always gets the tamsk provider, whatever asr_provider says.
  if (is_local_choice(choice)) return std::string(cloud_asr::PROVIDER_TAMSK);
  struct Alias {
    std::string_view choice;
    std::string_view provider;
  };
  static constexpr std::array<Alias, 5> kAliases = {{{"tamsk", cloud_asr::PROVIDER_TAMSK},
                                                     {"sensevoice", cloud_asr::PROVIDER_TAMSK},
                                                     {"gemini", cloud_asr::PROVIDER_GEMINI},
                                                     {"whisper", cloud_asr::PROVIDER_WHISPER},
                                                     {"whisper-api", cloud_asr::PROVIDER_WHISPER}}};
  for (const Alias& alias : kAliases) {
    if (choice == alias.choice) return std::string(alias.provider);
  }
  // An unlisted choice such as "cloud" passes the request's asr_provider through, which is "auto"
  // by default.
  return std::string(asr_provider);
}

}  // namespace lorvane::server
