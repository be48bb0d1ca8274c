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

// `text` with every writing of `secret` replaced by REDACTED: the secret as
// it is, and as a reply's text may write it, each character in any of these
// forms, mixed freely: raw, percent-encoded ("%2F"), a JSON string escape
// ("\/", "\"", "\u002f", a surrogate pair; also behind more backslashes,
// for JSON quoted inside JSON) or an HTML character reference ("&#47;",
// "&#x2f;", "&amp;"). So a body quoted raw loses the echo as well as a text
// taken out of it. Unchanged when the secret is empty.
std::string without_secret(std::string text, std::string_view secret);

}  // namespace lorvane::cloud_asr
