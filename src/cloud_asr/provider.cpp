/*
 * Picks the transcription provider, its model and its API key, preferring explicit arguments over
 * environment variables. choose_provider reads the provider word, or else the environment's, and
 * maps a known alias straight to its provider. Any other word, including "auto", falls through to
 * the automatic choice. That choice takes the local service when its URL is set, else it judges by
 * the given key's prefix, else by which key variable exists. resolve_model and resolve_api_key
 * then take the chosen provider id.
 */
#include "cloud_asr/provider.hpp"

#include <array>
#include <utility>

#include "common/env.hpp"
#include "common/text.hpp"

namespace lorvane::cloud_asr {
namespace {

// Lower-cased provider words and the provider each one names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kAliases = {{
    {"tamsk", PROVIDER_TAMSK},
    {"local", PROVIDER_TAMSK},
    {"sensevoice", PROVIDER_TAMSK},
    {"sensevoice-local", PROVIDER_TAMSK},
    {"gemini", PROVIDER_GEMINI},
    {"google", PROVIDER_GEMINI},
    {"openai", PROVIDER_WHISPER},
    {"whisper", PROVIDER_WHISPER},
    {"whisper-api", PROVIDER_WHISPER},
}};

// The published prefixes of Google API keys: the classic form and the newer
// one. Compared byte for byte.
constexpr std::array<std::string_view, 2> kGoogleKeyPrefixes = {"AIza", "AQ."};

// Model words that only name a provider and so mean "the default model".
constexpr std::array<std::string_view, 4> kPlaceholderModels = {"cloud", "gemini", "whisper",
                                                                "whisper-api"};

// The trimmed text when it is present and not blank.
std::optional<std::string> non_blank(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string trimmed = trim(*text);
  // Whitespace-only input counts as absent, so callers fall back to the environment.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool looks_like_google_key(std::string_view key) {
  for (std::string_view prefix : kGoogleKeyPrefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

bool is_placeholder_model(std::string_view model) {
  for (std::string_view word : kPlaceholderModels) {
    if (model == word) return true;
  }
  // An empty model is a placeholder too, so a blank model gets the provider's default.
  return model.empty();
}

Result<std::string> automatic_provider(std::optional<std::string_view> api_key) {
  // A configured local service URL wins over any key, even one passed in.
  if (first_env(STT_URL_VARIABLES)) return std::string(PROVIDER_TAMSK);
  if (const auto key = non_blank(api_key)) {
    // Any non-blank key without a Google prefix is treated as a Whisper key.
    return std::string(looks_like_google_key(*key) ? PROVIDER_GEMINI : PROVIDER_WHISPER);
  }
  if (first_env(GEMINI_KEY_VARIABLES)) return std::string(PROVIDER_GEMINI);
  if (first_env(OPENAI_KEY_VARIABLES)) return std::string(PROVIDER_WHISPER);
  return fail(std::string(PROVIDER_MISSING_MESSAGE));
}

}  // namespace

Result<std::string> choose_provider(std::optional<std::string_view> provider,
                                    std::optional<std::string_view> api_key) {
  std::optional<std::string> raw = non_blank(provider);
  if (!raw) raw = first_env(PROVIDER_VARIABLES);
  // Lowercasing lets "Gemini" match its alias; an absent value becomes "auto", which matches no
  // alias and so reaches the automatic choice.
  const std::string word = to_lower(raw.value_or("auto"));
  for (const auto& [alias, id] : kAliases) {
    if (word == alias) return std::string(id);
  }
  return automatic_provider(api_key);
}

std::string resolve_model(std::string_view provider, std::optional<std::string_view> model) {
  const std::string m = model ? trim(*model) : std::string();
  if (provider == PROVIDER_GEMINI) {
    std::string_view chosen = is_placeholder_model(m) ? DEFAULT_GEMINI_MODEL : std::string_view(m);
    constexpr std::string_view kModelsPrefix = "models/";
    // The prefix is dropped because the Gemini client places the model in the URL as given, so
    // "models/x" becomes "x".
    if (chosen.starts_with(kModelsPrefix)) chosen.remove_prefix(kModelsPrefix.size());
    return std::string(chosen);
  }
  // For Tamsk only an empty model means the default; placeholder words such as "cloud" are kept.
  if (provider == PROVIDER_TAMSK) return m.empty() ? std::string(DEFAULT_TAMSK_MODEL) : m;
  // Every other provider id, known or not, gets the Whisper default for placeholder words.
  return is_placeholder_model(m) ? std::string(DEFAULT_WHISPER_MODEL) : m;
}

Result<std::string> resolve_api_key(std::string_view provider,
                                    std::optional<std::string_view> api_key) {
  if (auto key = non_blank(api_key)) return std::move(*key);
  // Every provider but Gemini, Tamsk included, looks in the OpenAI key variables.
  const auto& variables = provider == PROVIDER_GEMINI ? GEMINI_KEY_VARIABLES : OPENAI_KEY_VARIABLES;
  if (auto key = first_env(variables)) return std::move(*key);
  return fail(std::string(MISSING_KEY_MESSAGE));
}

}  // namespace lorvane::cloud_asr
