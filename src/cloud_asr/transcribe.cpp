// transcribe_audio in its fixed order: provider, model, cache key, cache
// lookup (a hit needs no folder, no key and no network), part entry,
// temporary folder, audio, key, provider call, cache write. The temporary
// folder is owned by a TempFolder, so it goes away on every return and when a
// callback throws.
#include "cloud_asr/transcribe.hpp"

#include <utility>

#include "cloud_asr/audio_stream.hpp"
#include "cloud_asr/cache.hpp"
#include "cloud_asr/gemini.hpp"
#include "cloud_asr/local_service.hpp"
#include "cloud_asr/openai.hpp"
#include "cloud_asr/provider.hpp"
#include "cloud_asr/temp_folder.hpp"
#include "common/env.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

constexpr std::string_view CACHE_HIT_PHASE = "正在读取转写缓存…";

// The request's model trimmed when not blank, else the model variables.
std::optional<std::string> requested_model(const std::optional<std::string>& model) {
  if (model) {
    std::string trimmed = trim(*model);
    if (!trimmed.empty()) return trimmed;
  }
  return first_env(MODEL_VARIABLES);
}

// The provider, the model it is given and the cache key, from the request's
// values and the environment.
struct Choice {
  std::string provider;
  std::string model;
  std::string key;
};

Result<Choice> choose(const std::optional<std::string>& provider,
                      const std::optional<std::string>& api_key,
                      const std::optional<std::string>& model) {
  auto provider_id = choose_provider(provider, api_key);
  if (!provider_id) return fail(provider_id.error());
  std::string effective_model = resolve_model(*provider_id, requested_model(model));
  std::string key = cache_key(*provider_id, effective_model);
  return Choice{std::move(*provider_id), std::move(effective_model), std::move(key)};
}

std::optional<Transcript> read_cache(const bilibili::VideoInfo& video, std::uint64_t page,
                                     const std::string& key, const PhaseCallback& on_phase) {
  auto cached = read_cached_transcript(video.bvid, page, key);
  if (cached && on_phase) on_phase(std::string(CACHE_HIT_PHASE));
  return cached;
}

struct PartEntry {
  std::uint64_t cid = 0;
  std::uint64_t duration = 0;  // whole seconds, 0 when unknown
};

// The entry numbered `page`, else the one at position `page`, else the first.
PartEntry part_entry(const bilibili::VideoInfo& video, std::uint64_t page) {
  const auto& pages = video.pages;
  const bilibili::VideoPage* chosen = nullptr;
  for (const auto& entry : pages) {
    if (entry.page == page) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr && page >= 1 && page <= pages.size()) chosen = &pages[page - 1];
  if (chosen == nullptr && !pages.empty()) chosen = &pages.front();
  if (chosen == nullptr) return {0, video.duration};
  return {chosen->cid, chosen->duration != 0 ? chosen->duration : video.duration};
}

struct ProviderCall {
  const std::string& provider;
  const std::optional<std::string>& api_key;
  const std::optional<std::string>& api_base;
  const std::string& model;
  const PhaseCallback& on_phase;
  const ProgressCallback& on_progress;
};

// The chosen provider's transcript of the downloaded file. The key is looked
// up only now, after the download.
Result<Transcript> run_provider(const ProviderCall& call, const std::filesystem::path& audio,
                                double duration) {
  if (call.provider == PROVIDER_TAMSK) {
    return transcribe_with_local_service(audio, duration, call.on_phase, call.on_progress);
  }
  auto key = resolve_api_key(call.provider, call.api_key);
  if (!key) return fail(key.error());
  if (call.provider == PROVIDER_GEMINI) {
    return transcribe_with_gemini(audio, duration, *key, call.model, call.on_phase,
                                  call.on_progress);
  }
  return transcribe_with_openai(audio, duration, *key, call.api_base, call.model, call.on_phase,
                                call.on_progress);
}

// A failed cache write never fails the transcription.
void store_in_cache(const std::string& bvid, std::uint64_t page, const std::string& key,
                    const Transcript& transcript) noexcept {
  try {
    write_cached_transcript(bvid, page, key, transcript.language, transcript.cues);
  } catch (...) {
  }
}

}  // namespace

Result<Transcript> transcribe_audio(const bilibili::VideoInfo& video, std::uint64_t page,
                                    const std::optional<std::string>& provider,
                                    const std::optional<std::string>& api_key,
                                    const std::optional<std::string>& api_base,
                                    const std::optional<std::string>& model,
                                    const std::optional<std::string>& cookie,
                                    const PhaseCallback& on_phase,
                                    const ProgressCallback& on_progress) {
  auto choice = choose(provider, api_key, model);
  if (!choice) return fail(choice.error());
  if (auto cached = read_cache(video, page, choice->key, on_phase)) return std::move(*cached);

  const PartEntry entry = part_entry(video, page);
  auto folder = TempFolder::create();
  if (!folder) return fail(folder.error());
  auto audio =
      fetch_audio_stream(video.bvid, entry.cid, cookie, folder->path(), on_phase, on_progress);
  if (!audio) return fail(audio.error());

  const ProviderCall call{choice->provider, api_key,  api_base,
                          choice->model,    on_phase, on_progress};
  auto transcript = run_provider(call, *audio, static_cast<double>(entry.duration));
  if (!transcript) return fail(transcript.error());
  store_in_cache(video.bvid, page, choice->key, *transcript);
  return transcript;
}

std::optional<Transcript> cached_transcript(const bilibili::VideoInfo& video, std::uint64_t page,
                                            const std::optional<std::string>& provider,
                                            const std::optional<std::string>& api_key,
                                            const std::optional<std::string>& model,
                                            const PhaseCallback& on_phase) {
  auto choice = choose(provider, api_key, model);
  if (!choice) return std::nullopt;
  return read_cache(video, page, choice->key, on_phase);
}

}  // namespace lorvane::cloud_asr
