/*
 * Turns the login records into the JSON objects the header describes. Each void form only assigns
 * the result of the returning form, so nlohmann's conversions and direct calls give the same
 * object.
 */
#include "login/records.hpp"

namespace lorvane::login {

Json to_json(const QrLoginSession& session) {
  return Json{{"image", session.image}, {"key", session.key}, {"url", session.url}};
}

Json to_json(const LoginUser& user) {
  if (!user.logged_in) return Json::object();
  return Json{{"face", user.face}, {"mid", user.mid}, {"name", user.name}};
}

Json to_json(const QrPollResult& result) {
  Json out{{"message", result.message}, {"status", result.status}};
  // In any state other than "ok", cookie and user are left out, even when they hold text.
  if (result.status == QR_STATUS_OK) {
    out["cookie"] = result.cookie;
    out["user"] = to_json(result.user);
  }
  return out;
}

void to_json(Json& out, const QrLoginSession& session) { out = to_json(session); }
void to_json(Json& out, const LoginUser& user) { out = to_json(user); }
void to_json(Json& out, const QrPollResult& result) { out = to_json(result); }

}  // namespace lorvane::login
