// The records of the QR-code login and their JSON objects for the local API
// (keys in ascending byte order). No text in them is trimmed or decoded.
// Plain values.
#pragma once

#include <string>
#include <string_view>

#include "common/json.hpp"

namespace lorvane::login {

// A login QR code: the image as a PNG data URL ("" when it could not be
// made), the passport service's key and the URL the code encodes.
struct QrLoginSession {
  std::string image;
  std::string key;
  std::string url;
};

// Who is logged in. `logged_in` false is the empty object {}: nobody, or the
// lookup failed.
struct LoginUser {
  bool logged_in = false;
  std::string face;
  Json mid;  // as the platform sent it, in whatever JSON form; null when missing
  std::string name;
};

// The states of a poll.
inline constexpr std::string_view QR_STATUS_WAITING = "waiting";
inline constexpr std::string_view QR_STATUS_SCANNED = "scanned";
inline constexpr std::string_view QR_STATUS_EXPIRED = "expired";
inline constexpr std::string_view QR_STATUS_OK = "ok";
inline constexpr std::string_view QR_STATUS_ERROR = "error";

// One poll's answer; `cookie` and `user` belong to the "ok" state only.
struct QrPollResult {
  std::string status;
  std::string message;
  std::string cookie;
  LoginUser user;
};

// {"image","key","url"}.
Json to_json(const QrLoginSession& session);
// {} or {"face","mid","name"}.
Json to_json(const LoginUser& user);
// {"message","status"}, with "cookie" and "user" when the status is "ok".
Json to_json(const QrPollResult& result);

// The forms nlohmann's conversions look up.
void to_json(Json& out, const QrLoginSession& session);
void to_json(Json& out, const LoginUser& user);
void to_json(Json& out, const QrPollResult& result);

}  // namespace lorvane::login
