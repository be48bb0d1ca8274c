/*
 * Builds and drives the main window: a GTK toplevel with one WebKit view showing the local page. A
 * script-message bridge carries calls from the page to the command handler, and send_event carries
 * events back into the page. create sets up, in order, the web context, the content manager with
 * the bridge script, the view with its navigation policy and context-menu filter, then the window
 * with its geometry, title bar and process watch, before any WebWindow is handed out. Every later
 * method works on that one Impl. Navigation stays on the page origin, links the user follows go to
 * the system launcher, and the page draws its own title bar, asking for moves and resizes through
 * begin_move and begin_resize.
 */
#include "shell/platform/web_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "common/log.hpp"
#include "shell/app_config.hpp"
#include "shell/bridge_guard.hpp"
#include "shell/context_menu.hpp"
#include "shell/platform/bridge_script.hpp"
#include "shell/platform/launcher.hpp"
#include "shell/platform/page_scheme.hpp"
#include "shell/platform/web_process_watch.hpp"
#include "shell/platform/window_geometry.hpp"

namespace lorvane::shell::platform {

// Everything the window's callbacks share. Its address is the signal data for the content manager,
// view, window, geometry and automation session, so it must outlive every one of them.
struct WebWindow::Impl {
  WebWindowHandlers handlers;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // owned by the window
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool automation = false;
  std::string bridge_key;  // sent by the bridge script with every message
  std::unique_ptr<WindowGeometry> geometry;
  std::unique_ptr<WebProcessWatch> process_watch;
};

namespace {

// Turns a null C string into an empty one, so getter results can go into std::string and prefix or
// key checks.
std::string c_text(const char* text) { return text ? text : ""; }

// The reply of one script message, answered once with {"ok":...} or {"err":...}.
CommandReply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  // The reply and the JS context each gain a reference here. They lose it only when the last copy
  // of the returned function is gone, so the command handler may keep the answer and reply on a
  // later turn of the main loop.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto holder = std::shared_ptr<WebKitScriptMessageReply>(reply, [context](auto* r) {
    webkit_script_message_reply_unref(r);
    g_object_unref(context);
  });
  // An ok answer is spliced in as it is, so it must already be JSON text: "[1]" gives {"ok":[1]}.
  // An error is quoted by dump_json as {"err":"..."}. Either way the page receives one string.
  return [holder, context](Result<std::string> answer) {
    std::string text =
        answer ? "{\"ok\":" + *answer + "}" : dump_json(Json{{"err", answer.error()}});
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(holder.get(), value);
    g_object_unref(value);
  };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<WebWindow::Impl*>(data);
  std::optional<Json> call;
  // Anything but a string that parses to a JSON object leaves call empty.
  if (jsc_value_is_string(message)) {
    gchar* raw = jsc_value_to_string(message);
    auto parsed = parse_json(c_text(raw));
    g_free(raw);
    if (parsed && parsed->is_object()) call = std::move(*parsed);
  }
  // Only the top frame's bridge script knows the key; anything else gets no
  // answer of ours (WebKit answers it with undefined).
  const Json* key = call ? json_member(*call, "key") : nullptr;
  std::string given = key && key->is_string() ? key->get<std::string>() : "";
  // bridge_message_admitted weighs the view's current URI and the key the message gave against the
  // key made for this window.
  if (!bridge_message_admitted(c_text(webkit_web_view_get_uri(impl->view)), given,
                               impl->bridge_key)) {
    return TRUE;
  }
  // The reply wrapper is made only for admitted messages.
  CommandReply answer = make_reply(reply, jsc_value_get_context(message));
  const Json* name = json_member(*call, "cmd");
  if (!name || !name->is_string()) {
    answer(fail("无效的命令调用"));
    return TRUE;
  }
  const Json* args = json_member(*call, "args");
  // Missing or non-object args become an empty object, so the command handler always gets an
  // object.
  Json arguments = args && args->is_object() ? *args : Json::object();
  impl->handlers.command(name->get<std::string>(), arguments, std::move(answer));
  return TRUE;
}

// The window is never closed by the window manager's close: close_request alone decides what
// happens, and with no handler the click does nothing.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<WebWindow::Impl*>(data);
  if (impl->handlers.close_request) impl->handlers.close_request();
  return TRUE;  // the close stays cancelled
}

// Page URIs are those under kPageOrigin followed by a slash, so an origin that merely starts with
// the same text does not match; about:blank passes too.
bool is_page_uri(std::string_view uri) {
  return uri.starts_with(std::string(kPageOrigin) + "/") || uri == "about:blank";
}

// Only http and https links go to the launcher; any other scheme is dropped without a word.
void open_outside(const std::string& uri) {
  if (!(uri.starts_with("http://") || uri.starts_with("https://"))) return;
  launch_uri(uri, [](Result<void>) {});  // a followed link: nobody waits for the outcome
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Responses are left to WebKit's default; only navigation and new-window requests are judged
  // here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string uri =
      c_text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // A new-window request is refused even for a page URI, so the page never opens a second window;
  // only navigation to the page itself, inside this view, goes ahead.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // A refused URI only leaves for the browser when the user clicked; a navigation started by a
  // script is just dropped.
  if (webkit_navigation_action_is_user_gesture(action)) open_outside(uri);
  return TRUE;
}

// Maps WebKit's stock actions to the kinds kept_menu_items filters on. Any action not named in a
// case, such as those for images, audio, video and frames, falls to Media.
MenuItem menu_item_kind(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuItem::Separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return MenuItem::Navigation;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return MenuItem::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return MenuItem::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return MenuItem::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return MenuItem::PasteAsPlainText;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return MenuItem::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return MenuItem::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return MenuItem::InputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return MenuItem::Spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return MenuItem::Formatting;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return MenuItem::Link;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return MenuItem::Inspect;
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:
      return MenuItem::Other;
    default:
      return MenuItem::Media;  // images, audio, video, frames
  }
}

MenuTarget menu_target(WebKitHitTestResult* hit) {
  // Editable is tested first, so selected text inside an input field counts as Editable, not
  // Selection.
  if (webkit_hit_test_result_context_is_editable(hit)) return MenuTarget::Editable;
  if (webkit_hit_test_result_context_is_selection(hit)) return MenuTarget::Selection;
  return MenuTarget::Other;
}

// Keeps only the entries the program offers (context_menu.hpp); no menu at
// all when none is left.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  auto* impl = static_cast<WebWindow::Impl*>(data);
  std::vector<WebKitContextMenuItem*> items;
  for (GList* at = webkit_context_menu_get_items(menu); at; at = at->next) {
    items.push_back(static_cast<WebKitContextMenuItem*>(at->data));
  }
  std::vector<MenuItem> kinds;
  kinds.reserve(items.size());
  for (WebKitContextMenuItem* item : items) kinds.push_back(menu_item_kind(item));
  // kept holds indices into items, in the order they are to be appended again.
  std::vector<std::size_t> kept = kept_menu_items(menu_target(hit), kinds, impl->automation);
  // TRUE with nothing kept stops the menu from showing at all, instead of showing an empty one.
  if (kept.empty()) return TRUE;
  // The extra references keep every item alive through remove_all until the kept ones are appended
  // back; the unrefs after that drop the items no longer in the menu.
  for (WebKitContextMenuItem* item : items) g_object_ref(item);
  webkit_context_menu_remove_all(menu);
  for (std::size_t at : kept) webkit_context_menu_append(menu, items[at]);
  for (WebKitContextMenuItem* item : items) g_object_unref(item);
  // FALSE lets WebKit show the trimmed menu.
  return FALSE;
}

// An automation session that asks for a new view is handed the window's existing view, so
// automation drives the real window.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebWindow::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 4, 8);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// Page storage and cache go under the data and cache folders given in options. The page scheme is
// registered on the context before any view is made with it.
WebKitWebContext* make_context(const WebWindowOptions& options) {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                      "base-cache-directory", options.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_page_scheme(context);
  // The document-viewer model is WebKit's smallest cache model, suited to one local page with no
  // browsing history.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // One light local page: software rendering keeps the web process at about
  // half the memory of the accelerated compositor.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

// The detailed signal is connected before the handler name is registered. The bridge script,
// carrying this window's key, goes into the top frame only, at document start, ahead of the page's
// own scripts.
void install_bridge(WebWindow::Impl* impl) {
  std::string handler(kBridgeHandler);
  g_signal_connect(impl->content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), impl);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl->content,
                                                                         handler.c_str(), nullptr);
  std::string source = bridge_script(impl->bridge_key);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl->content, script);
  webkit_user_script_unref(script);
}

// The guard makes a page without __lorvaneEmit ignore the event; json_quote turns the name into a
// JavaScript string literal.
void send_event(WebKitWebView* view, std::string_view event) {
  std::string script = "window.__lorvaneEmit && window.__lorvaneEmit(" + json_quote(event) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// The page draws the one title bar. A merely undecorated window would still
// get a title bar from a compositor that decorates on the server's side
// (KWin on Wayland, through GTK's decoration negotiation); a window with a
// title bar widget of its own is decorated by the client instead, so no
// window manager frames it, and GTK gives it its shadow and resize margins
// where the desktop composites. That widget is never shown: it takes no room
// above the page. Where the desktop does not composite, the theme would frame
// the window with a solid border for resizing: the page has its own resize
// margin, so the window stays as bare there as an undecorated one.
void use_page_title_bar(GtkWindow* window) {
  // An empty box stands in as the title bar; no_show_all keeps gtk_widget_show_all in show from
  // ever revealing it.
  GtkWidget* none = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(none, TRUE);
  gtk_window_set_titlebar(window, none);
  GtkCssProvider* css = gtk_css_provider_new();
  // Clears the padding, border and shadow GTK gives a client-decorated window under the solid-csd
  // style class, where there is no compositing.
  gtk_css_provider_load_from_data(
      css, ".solid-csd decoration { padding: 0; border-width: 0; box-shadow: none; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The geometry callback reads impl->view at each maximise change; create has set the view before
// build_window runs.
void build_window(WebWindow::Impl* impl) {
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_window_set_title(window, std::string(kWindowTitle).c_str());
  // The page hears of every change of the maximised state, whoever made it.
  impl->geometry = std::make_unique<WindowGeometry>(
      window, [impl](bool) { send_event(impl->view, kEventWindowState); });
  impl->geometry->fit_first_size({kWindowWidth, kWindowHeight},
                                 {kWindowMinWidth, kWindowMinHeight});
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, TRUE);
  use_page_title_bar(window);
  gtk_window_set_role(window, std::string(kWindowLabel).c_str());
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete), impl);
}

}  // namespace

// The data and cache folders are the XDG user folders with kAppId appended, such as <user data
// dir>/<kAppId>.
WebWindowOptions default_web_window_options(bool automation) {
  std::string id(kAppId);
  return WebWindowOptions{automation, c_text(g_get_user_data_dir()) + "/" + id,
                          c_text(g_get_user_cache_dir()) + "/" + id};
}

// Steps run in dependency order. The context and content manager must exist before the view is
// made with them, and the bridge is installed first so its user script is in place for the first
// load. The view goes into the window before the process watch follows it.
Result<std::unique_ptr<WebWindow>> WebWindow::create(const WebWindowOptions& options,
                                                     WebWindowHandlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->handlers = std::move(handlers);
  impl->automation = options.automation;
  impl->bridge_key = make_bridge_key();
  impl->context = make_context(options);
  // Automation is switched on only when options ask for it; each session that starts is given this
  // window's view.
  if (options.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(on_automation_started),
                     impl.get());
  }
  impl->content = webkit_user_content_manager_new();
  install_bridge(impl.get());
  WebKitSettings* settings = make_settings();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context,
                                            "user-content-manager", impl->content, "settings",
                                            settings, "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (view == nullptr) return fail("无法创建网页视图");
  impl->view = WEBKIT_WEB_VIEW(view);
  // decide-policy gets no Impl: the decision rests on the requested URI alone.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), impl.get());
  impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (impl->window == nullptr) return fail("无法创建主窗口");
  build_window(impl.get());
  // The view must sit in the window before the process watch starts, since the watch takes it out
  // of this window and puts it back.
  gtk_container_add(GTK_CONTAINER(impl->window), view);
  impl->process_watch = std::make_unique<WebProcessWatch>(GTK_WINDOW(impl->window), impl->view);
  return std::unique_ptr<WebWindow>(new WebWindow(std::move(impl)));
}

WebWindow::WebWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destroying the window destroys the view it holds; after it go the content manager and context,
// which create made and this object owns.
WebWindow::~WebWindow() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
  g_clear_object(&impl_->content);
  g_clear_object(&impl_->context);
}

void WebWindow::load_page() {
  webkit_web_view_load_uri(impl_->view, std::string(kPageUri).c_str());
}

// Sets this window's icon and the default for windows made later. Returns false, dropping the
// error, when the resource cannot be read.
bool WebWindow::set_icon() {
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_resource(std::string(kIconResource).c_str(), &error);
  if (icon == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gtk_window_set_icon(GTK_WINDOW(impl_->window), icon);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  return true;
}

void WebWindow::show() {
  // Geometry is restored only when coming back from hidden, so showing a window already shown does
  // not move it.
  if (!is_visible()) impl_->geometry->restore();
  gtk_window_set_focus_on_map(GTK_WINDOW(impl_->window), TRUE);
  gtk_widget_show_all(impl_->window);
}

void WebWindow::show_minimized() {
  GtkWindow* window = GTK_WINDOW(impl_->window);
  if (!is_visible()) impl_->geometry->restore();
  // Focus on map is off, so the window mapped minimised does not take the focus.
  gtk_window_set_focus_on_map(window, FALSE);
  // X11 maps the window iconic when asked before the map; a Wayland surface
  // can only be minimised once its toplevel exists, which is after the show.
  gtk_window_iconify(window);
  gtk_widget_show_all(impl_->window);
  gtk_window_iconify(window);
}

void WebWindow::hide() {
  // Geometry is remembered only when the window is visible, while it still has a size and place
  // for restore to bring back later.
  if (is_visible()) impl_->geometry->remember();
  gtk_widget_hide(impl_->window);
}
void WebWindow::minimize() { gtk_window_iconify(GTK_WINDOW(impl_->window)); }
void WebWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(impl_->window)); }
// An empty Activation: no token or event time from a user action goes with this request.
void WebWindow::focus() { present_window(GTK_WINDOW(impl_->window), Activation{}); }
void WebWindow::maximize() { gtk_window_maximize(GTK_WINDOW(impl_->window)); }
void WebWindow::unmaximize() { gtk_window_unmaximize(GTK_WINDOW(impl_->window)); }

bool WebWindow::is_maximized() const { return gtk_window_is_maximized(GTK_WINDOW(impl_->window)); }

bool WebWindow::is_visible() const { return gtk_widget_get_visible(impl_->window); }

void WebWindow::present(const Activation& activation) {
  // As in show, a hidden window gets its remembered geometry back before it is presented with the
  // caller's proof of user action.
  if (!is_visible()) impl_->geometry->restore();
  gtk_window_set_focus_on_map(GTK_WINDOW(impl_->window), TRUE);
  present_window(GTK_WINDOW(impl_->window), activation);
}

GtkWindow* WebWindow::gtk_window() const { return GTK_WINDOW(impl_->window); }

void WebWindow::emit_event(std::string_view event) { send_event(impl_->view, event); }

namespace {

// Reads the pointer's position on the screen, for the drag calls. False when the display has no
// seat or pointer.
bool pointer_position(GtkWidget* window, int* x, int* y) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  gdk_device_get_position(pointer, nullptr, x, y);
  return true;
}

// Maps the page's compass names to GDK edges. Matching is exact, so "se" maps and "SE" or "x"
// return false.
bool edge_of(std::string_view edge, GdkWindowEdge* out) {
  static const std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
      {"n", GDK_WINDOW_EDGE_NORTH},       {"s", GDK_WINDOW_EDGE_SOUTH},
      {"w", GDK_WINDOW_EDGE_WEST},        {"e", GDK_WINDOW_EDGE_EAST},
      {"nw", GDK_WINDOW_EDGE_NORTH_WEST}, {"ne", GDK_WINDOW_EDGE_NORTH_EAST},
      {"sw", GDK_WINDOW_EDGE_SOUTH_WEST}, {"se", GDK_WINDOW_EDGE_SOUTH_EAST}};
  for (const auto& [name, value] : kEdges) {
    if (name == edge) {
      *out = value;
      return true;
    }
  }
  return false;
}

}  // namespace

void WebWindow::begin_move() {
  int x = 0, y = 0;
  if (!pointer_position(impl_->window, &x, &y)) return;
  // Button 1 and GDK_CURRENT_TIME are used because the drag starts on the page's request, with no
  // GDK event at hand to take them from.
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), 1, x, y, GDK_CURRENT_TIME);
}

void WebWindow::begin_resize(std::string_view edge) {
  GdkWindowEdge value;
  int x = 0, y = 0;
  // A maximised window is not resized; an unknown edge or a missing pointer also ends the call
  // without a drag.
  if (is_maximized() || !edge_of(edge, &value) || !pointer_position(impl_->window, &x, &y)) return;
  gtk_window_begin_resize_drag(GTK_WINDOW(impl_->window), value, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace lorvane::shell::platform
