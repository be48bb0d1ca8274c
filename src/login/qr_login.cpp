// Both calls read the passport service's envelope the same way: a body that
// parses as JSON whatever the HTTP status, an integer `code` (anything else
// counts as 0), and its `message` or the code for a refusal.
#include "login/qr_login.hpp"

#include <fmt/format.h>

#include <optional>

#include "bilibili/api_paths.hpp"
#include "bilibili/platform.hpp"
#include "common/text.hpp"
#include "login/cookies.hpp"
#include "login/login_client.hpp"
#include "login/login_user.hpp"
#include "login/qr_image.hpp"

namespace lorvane::login {
namespace {

constexpr char kCreateUnreachable[] = "连不上 B 站登录接口：{}";
constexpr char kCreateUnreadable[] = "解析登录接口响应失败：{}";
constexpr char kCreateRefused[] = "生成二维码失败：{}";
constexpr char kNoQrAddress[] = "B 站没有返回二维码地址。";
constexpr char kMissingKey[] = "缺少 qrcode_key。";
constexpr char kPollFailed[] = "轮询登录状态失败：{}";
constexpr char kPollRefused[] = "登录接口错误：{}";
constexpr char kUnknownState[] = "未知状态 {}";
constexpr char kNoSessData[] = "登录成功但没有拿到 SESSDATA，请重试";
constexpr char kLoggedIn[] = "登录成功";

constexpr unsigned kTimeoutSeconds = 20;
// These values of data.code in a poll reply select the waiting, scanned and expired states; 0
// means confirmed.
constexpr std::int64_t kStateWaiting = 86101;
constexpr std::int64_t kStateScanned = 86090;
constexpr std::int64_t kStateExpired = 86038;

// The value of a JSON integer within the signed 64-bit range, else nothing.
std::optional<std::int64_t> integer_code(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // A JSON unsigned above INT64_MAX would wrap when cast, so it counts as having no code.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

// A member that is a non-empty string, else nothing.
std::optional<std::string> non_empty_string(const Json* value) {
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

// "message" when the reply has one, else the code in decimal.
std::string refusal_text(const Json& reply, std::int64_t code) {
  return non_empty_string(json_member(reply, "message")).value_or(std::to_string(code));
}

// The reply of one GET; `request_failed` is the template of its failure.
Result<http::Response> get_reply(http::Client& client, http::Request request,
                                 const char* request_failed) {
  // request_failed is a runtime format string with one slot, filled with the HTTP layer's error.
  auto response = client.send(request);
  if (!response) return fail(fmt::format(fmt::runtime(request_failed), response.error()));
  return response;
}

// The reply's body as JSON; `unreadable` is the template of its failure.
Result<Json> reply_json(const http::Response& response, const char* unreadable) {
  auto body = response.text();
  if (!body) return fail(fmt::format(fmt::runtime(unreadable), body.error()));
  auto json = parse_json(*body);
  if (!json) return fail(fmt::format(fmt::runtime(unreadable), json.error()));
  return json;
}

QrPollResult state_result(std::string_view status, std::string message) {
  return QrPollResult{std::string(status), std::move(message), {}, {}};
}

// The confirmed login: the cookie string from the headers and data.url, and the user.
QrPollResult confirmed(const Json* data, CollectedCookies cookies) {
  // The URL's cookies are added to a copy of the header cookies, so values from Set-Cookie take
  // precedence.
  if (auto url = non_empty_string(json_member(data, "url"))) collect_url_cookies(*url, cookies);
  std::string cookie = cookie_string(cookies);
  // A cookie string without SESSDATA is reported as an error, and no user lookup is made.
  if (cookie.find("SESSDATA=") == std::string::npos) {
    return state_result(QR_STATUS_ERROR, kNoSessData);
  }
  QrPollResult result = state_result(QR_STATUS_OK, kLoggedIn);
  // The user lookup never fails; an unusable reply leaves result.user as the empty user while the
  // status stays ok.
  result.user = fetch_login_user(cookie);
  result.cookie = std::move(cookie);
  return result;
}

QrPollResult poll_state(const Json& reply, const CollectedCookies& cookies) {
  const Json* data = json_member(reply, "data");
  // A missing or non-integer data.code becomes −1 and takes the default branch, reported as
  // unknown state −1 unless data has a message.
  const std::int64_t state = integer_code(json_member(data, "code")).value_or(-1);
  switch (state) {
    case kStateWaiting:
      return state_result(QR_STATUS_WAITING, "等待扫码");
    case kStateScanned:
      return state_result(QR_STATUS_SCANNED, "已扫码，请在手机上确认");
    case kStateExpired:
      return state_result(QR_STATUS_EXPIRED, "二维码已过期，请刷新");
    case 0:
      return confirmed(data, cookies);
    default:
      return state_result(QR_STATUS_ERROR, non_empty_string(json_member(data, "message"))
                                               .value_or(fmt::format(kUnknownState, state)));
  }
}

}  // namespace

// Requests a new QR login from the passport service, then checks the top-level code and reads
// data.url and data.qrcode_key.
Result<QrLoginSession> create_qr_login() {
  auto client = build_login_client(kTimeoutSeconds);
  if (!client) return fail(client.error());
  auto response = get_reply(
      *client, login_request(bilibili::passport_base() + std::string(bilibili::api::QR_GENERATE)),
      kCreateUnreachable);
  if (!response) return fail(response.error());
  auto reply = reply_json(*response, kCreateUnreadable);
  if (!reply) return fail(reply.error());
  const std::int64_t code = integer_code(json_member(*reply, "code")).value_or(0);
  if (code != 0) return fail(fmt::format(kCreateRefused, refusal_text(*reply, code)));
  const Json* data = json_member(*reply, "data");
  auto url = non_empty_string(json_member(data, "url"));
  auto key = non_empty_string(json_member(data, "qrcode_key"));
  if (!url || !key) return fail(kNoQrAddress);
  QrLoginSession session;
  // The image may be "" if QR or PNG encoding fails; the session is still returned with its key
  // and URL.
  session.image = qr_png_data_url(*url);
  session.key = std::move(*key);
  session.url = std::move(*url);
  return session;
}

Result<QrPollResult> poll_qr_login(std::string_view key) {
  if (trim(key).empty()) return fail(kMissingKey);
  auto client = build_login_client(kTimeoutSeconds);
  if (!client) return fail(client.error());
  http::Request request =
      login_request(bilibili::passport_base() + std::string(bilibili::api::QR_POLL));
  // The key is sent exactly as given; trim only guards against a blank key.
  request.query = {{"qrcode_key", std::string(key)}};
  auto response = get_reply(*client, std::move(request), kPollFailed);
  if (!response) return fail(response.error());
  CollectedCookies cookies;
  // Set-Cookie values are read before the body is parsed, and the reply's envelope is then checked
  // before any state is chosen.
  collect_set_cookies(response->header_values("Set-Cookie"), cookies);
  auto reply = reply_json(*response, kPollFailed);
  if (!reply) return fail(reply.error());
  const std::int64_t code = integer_code(json_member(*reply, "code")).value_or(0);
  if (code != 0) return fail(fmt::format(kPollRefused, refusal_text(*reply, code)));
  return poll_state(*reply, cookies);
}

}  // namespace lorvane::login
