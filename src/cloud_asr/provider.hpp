// Provider, model and API key choice: which transcription service runs, which
// model name it is given and which key it sends, decided from the fetch
// request's values and, where those are empty, from environment variables.
// Nothing is cached: every call reads the environment afresh (through the
// shared first_env of common/env.hpp). The functions keep no state and may
// run on several job threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace lorvane::cloud_asr {

// Provider ids: the exact texts later steps compare, also part of the cache key.
inline constexpr std::string_view PROVIDER_TAMSK = "tamsk";      // local plug-in service
inline constexpr std::string_view PROVIDER_GEMINI = "gemini";    // Google's Gemini API
inline constexpr std::string_view PROVIDER_WHISPER = "whisper";  // OpenAI-compatible endpoint

// Environment variable lists, read in order; the first accepted value wins.
inline const std::vector<std::string> PROVIDER_VARIABLES = {"LORVANE_ASR_PROVIDER",
                                                            "PELTHORN_ASR_PROVIDER"};
inline const std::vector<std::string> MODEL_VARIABLES = {"LORVANE_ASR_MODEL", "PELTHORN_ASR_MODEL"};
inline const std::vector<std::string> STT_URL_VARIABLES = {"LORVANE_STT_URL", "PELTHORN_STT_URL"};
inline const std::vector<std::string> STT_TOKEN_VARIABLES = {"LORVANE_STT_TOKEN",
                                                             "PELTHORN_STT_TOKEN"};
inline const std::vector<std::string> GEMINI_KEY_VARIABLES = {"LORVANE_ASR_KEY", "PELTHORN_ASR_KEY",
                                                              "GEMINI_API_KEY", "GOOGLE_API_KEY"};
inline const std::vector<std::string> OPENAI_KEY_VARIABLES = {"LORVANE_ASR_KEY", "PELTHORN_ASR_KEY",
                                                              "OPENAI_API_KEY"};

// Default models per provider.
inline constexpr std::string_view DEFAULT_GEMINI_MODEL = "gemini-2.5-flash";
inline constexpr std::string_view DEFAULT_TAMSK_MODEL = "sensevoice-local";
inline constexpr std::string_view DEFAULT_WHISPER_MODEL = "whisper-1";

inline constexpr std::string_view PROVIDER_MISSING_MESSAGE =
    "没有可用的转写方式：Tamsk 插件会自动提供本地 SenseVoice；桌面版请填 Gemini 或 OpenAI 兼容的 "
    "Key。";
inline constexpr std::string_view MISSING_KEY_MESSAGE =
    "缺少转写 API Key。在设置里填写，或设置 GEMINI_API_KEY / OPENAI_API_KEY。";

// The provider id for the request's provider hint ("auto" or absent lets the
// environment decide) and API key. Known aliases (any letter case, blanks
// around ignored) never fail; the automatic choice tries, in order, a local
// endpoint URL, the form of the request key, a Gemini key variable and an
// OpenAI key variable, and fails with PROVIDER_MISSING_MESSAGE when none
// applies.
Result<std::string> choose_provider(std::optional<std::string_view> provider,
                                    std::optional<std::string_view> api_key);

// The model name the provider client receives, from the requested model text
// (absent or blank means the provider's default). Never fails.
std::string resolve_model(std::string_view provider, std::optional<std::string_view> model);

// The API key for "gemini" or "whisper": the request's key trimmed, else the
// provider's key variables; fails with MISSING_KEY_MESSAGE when none is set.
Result<std::string> resolve_api_key(std::string_view provider,
                                    std::optional<std::string_view> api_key);

}  // namespace lorvane::cloud_asr
