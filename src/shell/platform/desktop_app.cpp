#include "shell/platform/desktop_app.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "cloud_asr/temp_folder.hpp"
#include "common/log.hpp"
#include "shell/app_config.hpp"
#include "shell/commands.hpp"
#include "shell/platform/activation.hpp"
#include "shell/platform/bridge_script.hpp"
#include "shell/platform/clipboard_grab.hpp"
#include "shell/platform/launcher.hpp"
#include "shell/platform/main_context.hpp"
#include "shell/platform/quit_signals.hpp"
#include "shell/platform/single_instance.hpp"
#include "shell/platform/tray_activation.hpp"
#include "shell/platform/tray_indicator.hpp"
#include "shell/platform/web_window.hpp"
#include "shell/secret_store.hpp"
#include "shell/shell_host.hpp"

namespace lorvane::shell::platform {
namespace {

constexpr std::size_t kBridgeThreads = 16;
constexpr std::size_t kBridgeQueue = 256;

class DesktopApp final : public ShellHost {
 public:
  explicit DesktopApp(DesktopOptions options)
      : options_(std::move(options)), pool_(kBridgeThreads, kBridgeQueue) {}

  Result<void> start(const Activation& activation) {
    WebWindowHandlers handlers;
    handlers.command = [this](const std::string& name, const Json& args, CommandReply reply) {
      on_command(name, args, std::move(reply));
    };
    handlers.close_request = [this] { (void)window_hide_to_tray(); };
    auto window =
        WebWindow::create(default_web_window_options(options_.automation), std::move(handlers));
    if (!window) return fail(window.error());
    window_ = std::move(*window);
    set_dialog_parent(window_->gtk_window());
    setup_app();
    window_->load_page();
    window_->present(activation);
    return {};
  }

  std::uint16_t server_port() const override { return options_.port; }
  std::string server_token() const override { return options_.token; }

  void call_api(ApiCall call, std::function<void(Result<std::string>)> done) override {
    tauri_api(pool_, options_.router, std::move(call), poster_for(nullptr), std::move(done));
  }

  Result<void> window_show() override { return (window_->show(), Result<void>()); }
  Result<void> window_unminimize() override { return (window_->unminimize(), Result<void>()); }
  Result<void> window_focus() override { return (window_->focus(), Result<void>()); }
  Result<void> window_minimize() override { return (window_->minimize(), Result<void>()); }
  Result<void> window_maximize() override { return (window_->maximize(), Result<void>()); }
  Result<void> window_unmaximize() override { return (window_->unmaximize(), Result<void>()); }
  Result<bool> window_is_maximized() override { return window_->is_maximized(); }

  // Hidden only when a tray host can bring the window back; else minimised.
  Result<bool> window_hide_to_tray() override {
    if (tray_shown()) {
      window_->hide();
      return true;
    }
    window_->minimize();
    return false;
  }

  bool tray_shown() const override { return tray_ && tray_->has_host(); }

  void launch_uri(std::string uri, DoneCallback done) override {
    platform::launch_uri(uri, std::move(done));
  }
  void show_item(std::string file_uri, DoneCallback done) override {
    platform::show_item(file_uri, std::move(done));
  }
  void pick_folder(std::function<void(std::optional<std::string>)> done) override {
    platform::pick_folder(std::move(done));
  }
  void read_clipboard(std::function<void(Result<std::optional<std::string>>)> done) override {
    read_clipboard_when_focused(window_->gtk_window(), std::move(done));
  }

  // A later start of the program: its window comes to the front.
  void present(const Activation& activation) { window_->present(activation); }

  void secret_load(std::string name,
                   std::function<void(Result<std::optional<std::string>>)> done) override {
    secrets_.load(name, std::move(done));
  }
  void secret_store(std::string name, std::string value, DoneCallback done) override {
    secrets_.write(name, std::move(value), std::move(done));
  }
  void secret_clear(std::string name, DoneCallback done) override {
    secrets_.write(name, std::nullopt, std::move(done));
  }

 private:
  // The setup hook: the tray (a failure is logged and start-up goes on),
  // then the window's icon. The title and the close handler come with the
  // window itself.
  void setup_app() {
    TrayHandlers handlers;
    handlers.menu_event = [this](std::string_view id) { on_tray_menu_event(id); };
    handlers.icon_event = [this](TrayIconEvent event) { on_tray_icon_event(event); };
    handlers.host_changed = [this] { on_tray_host_changed(); };
    auto tray = setup_tray(std::move(handlers));
    if (tray) {
      tray_ = std::move(*tray);
    } else {
      log_record(LogLevel::Error, kLogTarget,
                 fmt::format(fmt::runtime(kTrayFailureLog), tray.error()));
    }
    window_->set_icon();
  }

  void on_command(const std::string& name, const Json& args, CommandReply reply) {
    if (name == kDragCommand || name == kResizeCommand) {
      const Json* edge = json_member(args, "edge");
      if (name == kDragCommand) window_->begin_move();
      if (name == kResizeCommand && edge && edge->is_string()) {
        window_->begin_resize(edge->get<std::string>());
      }
      return reply(std::string("null"));
    }
    handle_invoke(*this, name, args, std::move(reply));
  }

  // The proof of the user's action behind a tray call: the host's token, and
  // on X11 the host's time only when it can be the click just made, else the
  // server's time now (hosts often send 0, or a time of another clock), so
  // neither a raise nor a handler started for the action carries a time
  // older than what the user did since.
  Activation tray_activation() {
    Activation activation = tray_ ? tray_->take_activation() : Activation{};
    activation.time = tray_action_time(activation.time, x11_server_time(window_->gtk_window()));
    return activation;
  }

  // A window hidden into the tray must not stay out of reach when the tray
  // host goes away: it comes back minimised, leaving the focus where it is.
  // The page is told either way.
  void on_tray_host_changed() {
    if (!tray_shown() && !window_->is_visible()) window_->show_minimized();
    window_->emit_event(kEventTrayChanged);
  }

  void on_tray_menu_event(std::string_view id) { run_tray_action(tray_action(id)); }

  void on_tray_icon_event(TrayIconEvent event) {
    if (!window_) return;
    run_tray_action(tray_icon_action(event, window_->is_visible()));
  }

  void run_tray_action(TrayAction action) {
    TrayEffect effect = tray_effect(action);
    if (action == TrayAction::Quit) quit_process();
    if (!effect.needs_window || !window_) return;
    Activation activation = tray_activation();
    // An entry that does not show the window still dates the user's click
    // (for a handler it starts, as the folder entry's does).
    if (effect.show_window) {
      window_->present(activation);
    } else {
      note_user_time(activation.time);
    }
    // As the close button: hidden only while a tray can bring it back.
    if (effect.hide_window) (void)window_hide_to_tray();
    if (!effect.event.empty()) window_->emit_event(effect.event);
  }

  DesktopOptions options_;
  BlockingPool pool_;
  SecretStore secrets_;
  std::unique_ptr<WebWindow> window_;
  std::unique_ptr<TrayIndicator> tray_;
};

int start_failure(std::string_view cause) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kRunFailure.size()), kRunFailure.data(),
               static_cast<int>(cause.size()), cause.data());
  return kRunFailureStatus;
}

}  // namespace

int run_desktop(DesktopOptions options) {
  g_set_prgname(std::string(kAppId).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return start_failure("cannot open display");
  g_set_application_name(std::string(kDisplayName).c_str());
  // Lives until the process ends through quit_process().
  Activation activation = options.activation;
  auto* app = new DesktopApp(std::move(options));
  if (auto started = app->start(activation); !started) {
    delete app;
    return start_failure(started.error());
  }
  install_quit_signals();
  on_later_start([app](Activation later) { app->present(later); });
  gtk_main();
  return 0;
}

void quit_process() {
  cloud_asr::remove_live_temp_folders();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace lorvane::shell::platform
