// The QR-code login routes and the current user.
#include "login/login_user.hpp"
#include "login/qr_login.hpp"
#include "server/routes.hpp"

namespace lorvane::server {

Json login_qr_route(const RouteInput&) {
  const auto session = login::create_qr_login();
  // A failed session becomes a JSON object holding only the error.
  if (!session) return Json{{"error", session.error()}};
  return login::to_json(*session);
}

Json login_poll_route(const RouteInput& input) {
  const auto polled = login::poll_qr_login(http::query_value(input.query, "key"));
  // A failed poll keeps the shape of a poll reply: the reason goes under message and status is
  // QR_STATUS_ERROR.
  if (!polled) return Json{{"message", polled.error()}, {"status", login::QR_STATUS_ERROR}};
  return login::to_json(*polled);
}

Json login_user_route(const RouteInput& input) {
  // The cookie is read from the query; whatever fetch_login_user returns is wrapped under user.
  return Json{
      {"user", login::to_json(login::fetch_login_user(http::query_value(input.query, "cookie")))}};
}

}  // namespace lorvane::server
