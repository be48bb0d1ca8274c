/*
 * A WebDriver client for the desktop tests, which talks HTTP to a WebKitWebDriver process it
 * starts. attach starts the driver on a free port, aimed at the program's inspector port, retries
 * until a session opens, and then waits for the page's script bridge. Every command goes through
 * send, which builds the URL from base_, posts JSON and unwraps the reply's "value". The
 * destructor deletes the session while driver_ still runs, because members are destroyed only
 * after the destructor's body.
 */
#include "webdriver.hpp"

#include <chrono>

#include "common/base64.hpp"
#include "common/files.hpp"

namespace lorvane::gui_test {

using namespace std::chrono_literals;

WebDriver::WebDriver(std::unique_ptr<Process> driver, http::Client client, std::string base)
    : driver_(std::move(driver)), client_(std::move(client)), base_(std::move(base)) {}

// Any failure of the DELETE is ignored, and nothing is sent without a session.
WebDriver::~WebDriver() {
  if (!session_.empty()) {
    http::Request request;
    request.method = "DELETE";
    request.url = base_ + "/session/" + session_;
    (void)client_.send(request);
  }
}

// A reply that is not JSON fails even when its HTTP status is an error. An error status fails with
// the status and the raw body. A successful reply with no "value" gives null.
Result<Json> WebDriver::send(const std::string& method, const std::string& path, const Json* body) {
  http::Request request;
  request.method = method;
  request.url = base_ + path;
  if (body) http::set_json_body(request, *body);
  auto response = client_.send(request);
  if (!response) return fail(response.error());
  auto json = parse_json(response->body);
  if (!json) return fail("webdriver reply is not JSON: " + response->body);
  const Json* value = json_member(*json, "value");
  if (!response->ok())
    return fail("webdriver " + std::to_string(response->status) + ": " + response->body);
  return value ? *value : Json();
}

Result<std::unique_ptr<WebDriver>> WebDriver::attach(int inspector_port) {
  int port = free_port();
  auto driver = std::make_unique<Process>(ProcessOptions{
      {"WebKitWebDriver", "--port=" + std::to_string(port),
       "--target=127.0.0.1:" + std::to_string(inspector_port)},
      {},
      std::filesystem::temp_directory_path() / ("webdriver-" + std::to_string(port) + ".log")});
  http::ClientOptions options;
  // Each request may take up to 40 s in all.
  options.total_timeout = 40s;
  options.no_proxy = true;
  auto client = http::Client::create(options);
  if (!client) return fail(client.error());
  std::unique_ptr<WebDriver> self(new WebDriver(std::move(driver), std::move(*client),
                                                "http://127.0.0.1:" + std::to_string(port)));
  Json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", "/bin/false"}}}}}}}};
  // POST /session is retried until it succeeds or 15 s pass, because the driver may not be
  // listening yet. On timeout, `session` keeps the last error.
  Result<Json> session = fail("webdriver did not start");
  wait_until(
      [&] {
        session = self->post("/session", capabilities);
        return session.has_value();
      },
      15s);
  if (!session) return fail(session.error());
  const Json* id = json_member(*session, "sessionId");
  if (!id || !id->is_string()) return fail("no session id");
  self->session_ = id->get<std::string>();
  // The bridge is there once the page has loaded.
  bool ready = wait_until(
      [&] {
        auto type = self->execute("return typeof window.lorvane;");
        return type && *type == "object";
      },
      15s);
  if (!ready) return fail("the page's script bridge never appeared");
  return self;
}

Result<Json> WebDriver::execute(const std::string& script, const Json& args) {
  return post("/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}});
}

Result<Json> WebDriver::execute_async(const std::string& script, const Json& args) {
  return post("/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}});
}

Result<Json> WebDriver::invoke(const std::string& command, const Json& args) {
  // The last argument is WebDriver's callback. An undefined result becomes null so that it can be
  // sent as JSON, and a rejection is turned into a string, so the result is {"ok": value} or
  // {"err": text}.
  static const std::string kScript =
      "const done = arguments[arguments.length - 1];"
      "window.lorvane.invoke(arguments[0], arguments[1])"
      "  .then((v) => done({ok: v === undefined ? null : v}), (e) => done({err: String(e)}));";
  return execute_async(kScript, Json::array({command, args}));
}

Result<void> WebDriver::press(const std::vector<std::string_view>& keys, std::string_view held) {
  // All keys go into one keyboard input source, in order. With held = Shift and keys {"a", "b"},
  // the actions are Shift down, a down, a up, b down, b up, Shift up.
  Json actions = Json::array();
  auto key = [&](const char* type, std::string_view value) {
    actions.push_back({{"type", type}, {"value", std::string(value)}});
  };
  if (!held.empty()) key("keyDown", held);
  for (std::string_view k : keys) {
    key("keyDown", k);
    key("keyUp", k);
  }
  if (!held.empty()) key("keyUp", held);
  Json source = {{"type", "key"}, {"id", "keyboard"}, {"actions", std::move(actions)}};
  auto done = post("/session/" + session_ + "/actions", {{"actions", Json::array({source})}});
  if (!done) return fail(done.error());
  return {};
}

Result<void> WebDriver::type(std::string_view text) {
  std::vector<std::string_view> characters;
  // Continuation bytes (10xxxxxx, meaning the byte masked with 0xC0 equals 0x80) join the byte
  // before them. So "é!", whose bytes are C3 A9 21, becomes "é" and "!".
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
      ++length;
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return press(characters);
}

Result<Json> WebDriver::set_window_size(int width, int height) {
  // Returns the window rectangle from the driver's reply, which may differ from the size asked
  // for.
  return post("/session/" + session_ + "/window/rect", {{"width", width}, {"height", height}});
}

Result<void> WebDriver::screenshot(const std::filesystem::path& png) {
  // The reply's value is the PNG encoded as base64 text; it is decoded and written as bytes.
  auto shot = send("GET", "/session/" + session_ + "/screenshot", nullptr);
  if (!shot) return fail(shot.error());
  if (!shot->is_string()) return fail("webdriver screenshot is not a text");
  auto bytes = base64_decode(shot->get<std::string>());
  if (!bytes) return fail(bytes.error());
  return write_file_bytes(png, *bytes);
}

}  // namespace lorvane::gui_test
