/*
 * Dispatches the page's invoke commands by name to handlers that read their arguments, call the
 * shell host and answer through a reply callback. handle_invoke searches the fixed table linearly;
 * each handler either replies at once or hands a copy of the reply to a host callback that answers
 * later, so every path ends in exactly one reply or one failure. Argument errors are answered
 * before the host is touched, and failures of file or web launches are filled into the command's
 * own message template.
 */
#include "shell/commands.hpp"

#include <array>
#include <memory>

#include "common/endpoints.hpp"
#include "common/text.hpp"
#include "shell/app_config.hpp"
#include "shell/app_info.hpp"
#include "shell/command_args.hpp"
#include "shell/open_targets.hpp"
#include "shell/secret_names.hpp"

namespace lorvane::shell {
namespace {

using Handler = void (*)(ShellHost&, std::string_view, const Json&, CommandReply&);

template <class J>
std::string text_of(const J& value) {
  // Every answer is JSON text, including null, booleans and plain strings.
  return dump_json(value);
}

// Answers null or the failure's text, with the cause put into `templ` when given.
DoneCallback reply_done(CommandReply reply, std::string_view templ = {}) {
  // The template is held as a string_view, so callers pass constants that outlive the asynchronous
  // launch.
  return [reply = std::move(reply), templ](Result<void> done) {
    if (done) return reply(text_of(Json(nullptr)));
    reply(fail(templ.empty() ? done.error() : fill(templ, done.error())));
  };
}

void answer_window(CommandReply& reply, const Result<void>& done) {
  if (!done) return reply(fail(done.error()));
  reply(text_of(Json(nullptr)));
}

void cmd_port(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  reply(text_of(Json(host.server_port())));
}

void cmd_token(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  reply(text_of(Json(host.server_token())));
}

void cmd_api(ShellHost& host, std::string_view name, const Json& args, CommandReply& reply) {
  // All three arguments are read before any is checked, so when several are wrong the path error
  // is reported first, then the method error, then the body error.
  auto path = required_text(name, args, "path");
  auto method = optional_text(name, args, "method");
  auto body = optional_text(name, args, "body");
  if (!path) return reply(fail(path.error()));
  if (!method) return reply(fail(method.error()));
  if (!body) return reply(fail(body.error()));
  // The router's text is wrapped again as a JSON string, so the page receives it quoted and parses
  // it itself.
  host.call_api(ApiCall{*path, *method, *body}, [reply](Result<std::string> text) {
    if (!text) return reply(fail(text.error()));
    reply(text_of(Json(std::move(*text))));
  });
}

void cmd_open_file(ShellHost& host, std::string_view name, const Json& args, CommandReply& reply) {
  auto path = required_text(name, args, "path");
  if (!path) return reply(fail(path.error()));
  auto uri = file_uri(*path);
  if (!uri) return reply(fail(fill(kOpenFileFailed, uri.error())));
  host.launch_uri(*uri, reply_done(reply, kOpenFileFailed));
}

void cmd_open_folder(ShellHost& host, std::string_view name, const Json& args,
                     CommandReply& reply) {
  auto path = required_text(name, args, "path");
  if (!path) return reply(fail(path.error()));
  // The folder is checked and resolved before any URI is built; its own error is passed on
  // unchanged, without the open-folder template.
  auto folder = folder_to_open(*path);
  if (!folder) return reply(fail(folder.error()));
  auto uri = file_uri(*folder);
  if (!uri) return reply(fail(fill(kOpenFolderFailed, uri.error())));
  host.launch_uri(*uri, reply_done(reply, kOpenFolderFailed));
}

void cmd_reveal(ShellHost& host, std::string_view name, const Json& args, CommandReply& reply) {
  auto path = required_text(name, args, "path");
  if (!path) return reply(fail(path.error()));
  auto kind = reveal_kind(*path);
  if (!kind) return reply(fail(kind.error()));
  // A file is shown selected in its folder through show_item under the reveal template, while a
  // folder is simply opened under the folder template.
  bool is_file = *kind == RevealKind::File;
  std::string_view templ = is_file ? kRevealFailed : kOpenFolderFailed;
  auto uri = file_uri(*path);
  if (!uri) return reply(fail(fill(templ, uri.error())));
  if (is_file) return host.show_item(*uri, reply_done(reply, templ));
  host.launch_uri(*uri, reply_done(reply, templ));
}

// The folder the next note goes to, for the output field's text: the tray's
// folder entry opens it while no note is shown.
void cmd_output_folder(ShellHost&, std::string_view name, const Json& args, CommandReply& reply) {
  auto outdir = optional_text(name, args, "outdir");
  if (!outdir) return reply(fail(outdir.error()));
  // An absent outdir is passed as empty text, which output_folder resolves by its own rule.
  auto folder = output_folder(outdir->value_or(""));
  if (!folder) return reply(fail(folder.error()));
  // The native path is sanitized because a file name need not be valid UTF-8, while JSON text must
  // be.
  reply(text_of(Json{{"path", sanitize_utf8(folder->path.native())}, {"exists", folder->exists}}));
}

void cmd_pick(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  host.pick_folder([reply](std::optional<std::string> folder) {
    // No folder chosen becomes null.
    reply(text_of(folder ? Json(*folder) : Json(nullptr)));
  });
}

// The clipboard's text for the page's paste (the tray's quick grab and the
// paste button): text, null for none, or a rejection that says how to paste.
void cmd_read_clipboard(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  host.read_clipboard([reply](Result<std::optional<std::string>> text) {
    if (!text) return reply(fail(text.error()));
    reply(text_of(*text ? Json(**text) : Json(nullptr)));
  });
}

void cmd_open_url(ShellHost& host, std::string_view name, const Json& args, CommandReply& reply) {
  auto url = required_text(name, args, "url");
  if (!url) return reply(fail(url.error()));
  // Anything that is_web_link rejects is refused here, before the host launches anything.
  if (!is_web_link(*url)) return reply(fail(fill(kOpenUrlFailed, kOnlyWebLinks)));
  host.launch_uri(*url, reply_done(reply, kOpenUrlFailed));
}

void cmd_show(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  Result<void> done = host.window_show();
  // The steps run in order and stop at the first failure, which becomes the answer.
  if (done) done = host.window_unminimize();
  if (done) done = host.window_focus();
  answer_window(reply, done);
}

// Answers true when the window went into the tray, false when it was
// minimised instead because no tray host can bring it back, so the page can
// say what happened.
void cmd_hide(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  // close_window also maps to this handler, so closing the window hides it the same way.
  Result<bool> hidden = host.window_hide_to_tray();
  if (!hidden) return reply(fail(hidden.error()));
  reply(text_of(Json(*hidden)));
}

// Whether the tray icon is shown by a tray host right now. When that changes,
// the page is sent kEventTrayChanged and asks again.
void cmd_tray_shown(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  reply(text_of(Json(host.tray_shown())));
}

void cmd_minimize(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  answer_window(reply, host.window_minimize());
}

void cmd_toggle_max(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  Result<bool> maximized = host.window_is_maximized();
  if (!maximized) return reply(fail(maximized.error()));
  // The answer is the new state: a maximised window is unmaximised and the answer is false.
  Result<void> done = *maximized ? host.window_unmaximize() : host.window_maximize();
  if (!done) return reply(fail(done.error()));
  reply(text_of(Json(!*maximized)));
}

void cmd_is_max(ShellHost& host, std::string_view, const Json&, CommandReply& reply) {
  Result<bool> maximized = host.window_is_maximized();
  if (!maximized) return reply(fail(maximized.error()));
  reply(text_of(Json(*maximized)));
}

void cmd_app_info(ShellHost&, std::string_view, const Json&, CommandReply& reply) {
  // A default AppInfo carries the fixed constants and sets the shell member to true.
  reply(text_of(app_info_json(AppInfo{})));
}

void cmd_desktop_info(ShellHost&, std::string_view, const Json&, CommandReply& reply) {
  reply(text_of(desktop_info_json()));
}

void cmd_endpoints(ShellHost&, std::string_view, const Json&, CommandReply& reply) {
  Endpoints endpoints = current_endpoints();
  reply(text_of(Json{{"space_base", endpoints.space_base}, {"web_base", endpoints.web_base}}));
}

Result<std::string> secret_name(std::string_view command, const Json& args) {
  auto name = required_text(command, args, "name");
  // A missing or mistyped name fails here with required_text's message, before the name is checked
  // against the known secrets.
  if (!name) return name;
  if (!is_secret_name(*name)) return fail(fill(kUnknownSecret, *name));
  return name;
}

void cmd_secret_load(ShellHost& host, std::string_view command, const Json& args,
                     CommandReply& reply) {
  auto name = secret_name(command, args);
  if (!name) return reply(fail(name.error()));
  host.secret_load(*name, [reply](Result<std::optional<std::string>> value) {
    if (!value) return reply(fail(value.error()));
    reply(text_of(*value ? Json(**value) : Json(nullptr)));
  });
}

void cmd_secret_store(ShellHost& host, std::string_view command, const Json& args,
                      CommandReply& reply) {
  auto name = secret_name(command, args);
  // Both arguments are read before either is checked, so a bad name is reported ahead of a bad
  // value.
  auto value = required_text(command, args, "value");
  if (!name) return reply(fail(name.error()));
  if (!value) return reply(fail(value.error()));
  host.secret_store(*name, *value, reply_done(reply));
}

void cmd_secret_clear(ShellHost& host, std::string_view command, const Json& args,
                      CommandReply& reply) {
  auto name = secret_name(command, args);
  if (!name) return reply(fail(name.error()));
  host.secret_clear(*name, reply_done(reply));
}

struct Command {
  std::string_view name;
  // Plain function pointers let the table be constexpr.
  Handler handler;
};

// The element count is written out, and each name must appear only once, because handle_invoke
// takes the first match.
constexpr std::array<Command, 23> kCommands = {{
    {"tauri_api", cmd_api},
    {"get_server_port", cmd_port},
    {"get_server_token", cmd_token},
    {"open_file", cmd_open_file},
    {"open_folder", cmd_open_folder},
    {"reveal_path", cmd_reveal},
    {"pick_folder", cmd_pick},
    {"open_external_url", cmd_open_url},
    {"show_window", cmd_show},
    {"hide_to_tray", cmd_hide},
    {"close_window", cmd_hide},
    {"minimize_window", cmd_minimize},
    {"toggle_maximize_window", cmd_toggle_max},
    {"is_window_maximized", cmd_is_max},
    {"get_app_info", cmd_app_info},
    {"secret_load", cmd_secret_load},
    {"secret_store", cmd_secret_store},
    {"secret_clear", cmd_secret_clear},
    {"get_endpoints", cmd_endpoints},
    {"is_tray_shown", cmd_tray_shown},
    {"get_desktop_info", cmd_desktop_info},
    {"read_clipboard", cmd_read_clipboard},
    {"get_output_folder", cmd_output_folder},
}};

// The names are copied from the table in the same order, so command_names always matches what
// handle_invoke accepts.
const std::array<std::string_view, kCommands.size()> kNames = [] {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

void handle_invoke(ShellHost& host, std::string_view name, const Json& args, CommandReply reply) {
  for (const Command& command : kCommands) {
    // The handler receives the reply by reference; handlers that answer later copy it into their
    // callbacks.
    if (command.name == name) return command.handler(host, name, args, reply);
  }
  // An unknown name is answered as a failure carrying that name.
  reply(fail(fill(kUnknownCommand, name)));
}

}  // namespace lorvane::shell
