// QR-code login against the platform's passport service. create_qr_login
// asks for a code and makes its image; poll_qr_login asks once for its state
// and, once the login is confirmed, collects the cookie string and looks up
// the user. Each call builds its own client, blocks the calling thread and
// keeps nothing; calls may run at once, even for the same key.
#pragma once

#include <string_view>

#include "common/result.hpp"
#include "login/records.hpp"

namespace lorvane::login {

// A new code with its key, URL and image (an empty image when the code could
// not be drawn). Failures: the client, the request, a body that is not JSON,
// a non-zero code, or no URL or key in the reply (the messages of the module).
Result<QrLoginSession> create_qr_login();

// The state of the code `key` (sent exactly as given). A blank key is
// "缺少 qrcode_key。" without a request. States other than waiting, scanned,
// expired and a confirmed login with SESSDATA come back as the "error"
// state, not as a failure. Failures: the client, the request, the body, a
// non-zero top-level code.
Result<QrPollResult> poll_qr_login(std::string_view key);

}  // namespace lorvane::login
