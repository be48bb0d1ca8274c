// The names under which the page keeps its secrets in the protected store:
// the platform login cookie and the transcription API key. Pure.
#pragma once

#include <string_view>

namespace lorvane::shell {

inline constexpr std::string_view kSecretCookie = "cookie";
inline constexpr std::string_view kSecretAsrKey = "asr_key";
inline constexpr std::string_view kUnknownSecret = "未知的安全存储项: {}";

inline bool is_secret_name(std::string_view name) {
  return name == kSecretCookie || name == kSecretAsrKey;
}

}  // namespace lorvane::shell
