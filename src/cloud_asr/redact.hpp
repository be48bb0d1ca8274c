// Keeps a secret (an API key, the login cookie) out of the texts that a
// remote service sends back and that end up in user-facing messages: a
// server that echoes the key in its error reply must not put it on screen or
// into the job record. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lorvane::cloud_asr {

// Stands for a removed secret.
inline constexpr std::string_view REDACTED = "***";

// `text` with every occurrence of `secret` replaced by REDACTED; unchanged
// when the secret is empty.
std::string without_secret(std::string text, std::string_view secret);

}  // namespace lorvane::cloud_asr
