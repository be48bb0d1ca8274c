/*
 * Keeps the main window usable after its web process ends. The view's termination signal either
 * reloads the page at once or, when ReloadPolicy refuses, swaps the view out of the window for a
 * native message. That message's retry button swaps the view back and reloads. Impl is the state
 * the signal handlers and buttons share, and its announce flag links a reload to the next finished
 * load, where the page is sent kEventPageReloaded. While in the window the view is tracked through
 * a weak pointer only; while the message stands in its place, an extra reference of ours keeps it
 * alive, and the destructor drops that reference.
 */
#include "shell/platform/web_process_watch.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "common/json.hpp"
#include "common/log.hpp"
#include "shell/app_config.hpp"
#include "shell/platform/desktop_app.hpp"
#include "shell/reload_policy.hpp"
#include "shell/tray_menu.hpp"

namespace lorvane::shell::platform {

// Its address is the data of every signal connected here, the view's and the buttons', so it must
// stay where it is for the life of the watch; the unique_ptr in WebProcessWatch keeps it there.
struct WebProcessWatch::Impl {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;  // weak: cleared when the window takes it down
  GtkWidget* message = nullptr;   // the native message while it is shown
  ReloadPolicy policy;
  bool announce = false;  // tell the page it was reloaded once it has loaded
};

namespace {

// Every reload, automatic or from the retry button, arms announce so that the next finished load
// tells the page; it loads kPageUri, not whatever the view last showed.
void reload(WebProcessWatch::Impl* impl) {
  impl->announce = true;
  webkit_web_view_load_uri(impl->view, std::string(kPageUri).c_str());
}

// Undoes show_message in reverse. The policy forgets earlier ends, so the next end reloads again.
// The message leaves the window, which held the only reference to it. Then the view goes back in.
void on_retry(GtkButton*, gpointer data) {
  auto* impl = static_cast<WebProcessWatch::Impl*>(data);
  impl->policy.reset();
  gtk_container_remove(GTK_CONTAINER(impl->window), impl->message);
  impl->message = nullptr;
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  // Drops the reference show_message took; from the add above, the window's own reference keeps
  // the view alive.
  g_object_unref(impl->view);  // the window holds it again
  gtk_widget_show(GTK_WIDGET(impl->view));
  reload(impl);
}

void on_quit(GtkButton*, gpointer) { quit_process(); }

// Builds the centred message: a bold title, the wrapped explanation and a row with the two
// buttons. The buttons call back with impl, so the message must not outlive it.
GtkWidget* make_message(WebProcessWatch::Impl* impl) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* title = gtk_label_new(nullptr);
  // The title goes in as Pango markup, so it is escaped before the bold and big tags wrap it.
  gchar* markup =
      g_markup_printf_escaped("<big><b>%s</b></big>", std::string(kStoppedTitle).c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  GtkWidget* text = gtk_label_new(std::string(kStoppedText).c_str());
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
  gtk_box_set_spacing(GTK_BOX(buttons), 12);
  GtkWidget* retry = gtk_button_new_with_mnemonic(std::string(kStoppedRetry).c_str());
  GtkWidget* quit = gtk_button_new_with_mnemonic(std::string(kStoppedQuit).c_str());
  g_signal_connect(retry, "clicked", G_CALLBACK(on_retry), impl);
  g_signal_connect(quit, "clicked", G_CALLBACK(on_quit), impl);
  gtk_container_add(GTK_CONTAINER(buttons), retry);
  gtk_container_add(GTK_CONTAINER(buttons), quit);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), text, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 12);
  gtk_widget_set_can_default(retry, TRUE);
  return box;
}

// The view steps aside (kept alive) for the message.
void show_message(WebProcessWatch::Impl* impl) {
  // One message at a time: a further end while it is shown changes nothing and takes no second
  // reference.
  if (impl->message) return;
  // This reference keeps the view alive once the remove below drops the window's; on_retry or the
  // destructor gives it back.
  g_object_ref(impl->view);
  gtk_container_remove(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  impl->message = make_message(impl);
  gtk_container_add(GTK_CONTAINER(impl->window), impl->message);
  gtk_widget_show_all(impl->message);
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<WebProcessWatch::Impl*>(data);
  // An end the program asked for through WebKit's API is no crash: no reload, no message, no log.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  log_record(LogLevel::Warn, kLogTarget, "web process ended");
  // ReloadPolicy judges from the time of this end whether another automatic reload is allowed.
  if (impl->policy.on_end(ReloadPolicy::Clock::now())) {
    reload(impl);
  } else {
    // No reload is coming, so a later load must not tell the page it was reloaded.
    impl->announce = false;
    show_message(impl);
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<WebProcessWatch::Impl*>(data);
  // Only the finished load after a reload raises the event; announce is cleared first, so later
  // loads stay quiet.
  if (event != WEBKIT_LOAD_FINISHED || !impl->announce) return;
  impl->announce = false;
  // The guard makes a page that has not set up __lorvaneEmit ignore the call instead of throwing;
  // json_quote turns the event name into a JavaScript string literal.
  std::string script =
      "window.__lorvaneEmit && window.__lorvaneEmit(" + json_quote(kEventPageReloaded) + ")";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

WebProcessWatch::WebProcessWatch(_GtkWindow* window, _WebKitWebView* view)
    : impl_(std::make_unique<Impl>()) {
  impl_->window = window;
  impl_->view = view;
  // The weak pointer nulls impl_->view if the view is finalized first, which the destructor checks
  // before touching it.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&impl_->view));
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), impl_.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), impl_.get());
}

WebProcessWatch::~WebProcessWatch() {
  // A finalized view took its signal handlers and the weak pointer with it, so nothing is left to
  // undo.
  if (impl_->view == nullptr) return;
  WebKitWebView* view = impl_->view;
  g_signal_handlers_disconnect_by_data(view, impl_.get());
  g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&impl_->view));
  if (impl_->message) g_object_unref(view);  // out of the window: ours
}

}  // namespace lorvane::shell::platform
