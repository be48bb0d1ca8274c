/*
 * Asks the platform's nav endpoint which user a cookie belongs to and reduces the reply to a
 * LoginUser. Every failure along the way ends in a default-constructed LoginUser.
 */
#include "login/login_user.hpp"

#include "bilibili/api_paths.hpp"
#include "bilibili/client.hpp"
#include "bilibili/platform.hpp"
#include "common/text.hpp"
#include "login/login_client.hpp"

namespace lorvane::login {
namespace {

constexpr unsigned kTimeoutSeconds = 15;

std::string string_or_empty(const Json* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

LoginUser user_of(const Json& reply) {
  const Json* data = json_member(reply, "data");
  const Json* is_login = json_member(data, "isLogin");
  // Anything but a JSON boolean true, including a missing data object, yields the empty user.
  if (is_login == nullptr || !is_login->is_boolean() || !is_login->get<bool>()) return {};
  LoginUser user;
  user.logged_in = true;
  user.face = string_or_empty(json_member(data, "face"));
  const Json* mid = json_member(data, "mid");
  // mid is kept as whatever JSON value the reply holds, and becomes JSON null when absent.
  user.mid = mid != nullptr ? *mid : Json(nullptr);
  user.name = string_or_empty(json_member(data, "uname"));
  return user;
}

}  // namespace

LoginUser fetch_login_user(std::string_view cookie) {
  // trim is used only for the blank test; the cookie is sent untrimmed. A value the HTTP layer
  // would refuse as a header is rejected here, before a client is built.
  if (trim(cookie).empty() || !http::is_valid_header_value(cookie)) return {};
  auto client = build_login_client(kTimeoutSeconds);
  if (!client) return {};
  http::Request request =
      login_request(bilibili::platform_api_base() + std::string(bilibili::api::NAV));
  request.headers.push_back({"Cookie", std::string(cookie)});
  // The fresh login cookie goes to the platform's own hosts only, never
  // along a redirect elsewhere.
  request.filter = bilibili::cookie_only_to_own_domains(http::url_host(request.url));
  auto response = client->send(request);
  if (!response) return {};
  auto body = response->text();
  if (!body) return {};
  auto reply = parse_json(*body);
  if (!reply) return {};
  return user_of(*reply);
}

}  // namespace lorvane::login
