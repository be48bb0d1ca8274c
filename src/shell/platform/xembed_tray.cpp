#include "shell/platform/xembed_tray.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gtk/gtkx.h>
#endif

namespace lorvane::shell::platform {

struct XembedTrayIcon::Impl {
  std::function<void()> changed;
  std::function<void()> middle_click;
  GtkWidget* plug = nullptr;  // weak: cleared when the library drops it
  bool embedded = false;
  guint hook = 0;
  gpointer plug_class = nullptr;
};

#ifdef GDK_WINDOWING_X11
namespace {

// GTK's plug window behind a GtkStatusIcon; the program has no other plug.
constexpr const char* kTrayPlugType = "GtkTrayIcon";

bool is_tray_plug(gpointer object) {
  return object && GTK_IS_PLUG(object) && g_strcmp0(G_OBJECT_TYPE_NAME(object), kTrayPlugType) == 0;
}

void update(XembedTrayIcon::Impl* impl) {
  bool embedded = impl->plug && gtk_plug_get_embedded(GTK_PLUG(impl->plug));
  if (embedded == impl->embedded) return;
  impl->embedded = embedded;
  if (impl->changed) impl->changed();
}

void on_embedded_changed(GObject*, GParamSpec*, gpointer data) {
  update(static_cast<XembedTrayIcon::Impl*>(data));
}

void release(XembedTrayIcon::Impl* impl) {
  if (!impl->plug) return;
  g_signal_handlers_disconnect_by_data(impl->plug, impl);
  g_object_remove_weak_pointer(G_OBJECT(impl->plug), reinterpret_cast<gpointer*>(&impl->plug));
  impl->plug = nullptr;
}

void on_plug_destroyed(GtkWidget*, gpointer data) {
  auto* impl = static_cast<XembedTrayIcon::Impl*>(data);
  release(impl);
  update(impl);
}

// The library's own handler of this release runs first and, with no target
// set, lets it through.
gboolean on_plug_release(GtkWidget* plug, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<XembedTrayIcon::Impl*>(data);
  const bool over = event->x >= 0 && event->y >= 0 &&
                    event->x < gtk_widget_get_allocated_width(plug) &&
                    event->y < gtk_widget_get_allocated_height(plug);
  if (event->button != 2 || !over || !impl->middle_click) return FALSE;
  impl->middle_click();
  return TRUE;
}

void adopt(XembedTrayIcon::Impl* impl, GtkWidget* plug) {
  if (impl->plug != plug) {
    release(impl);
    impl->plug = plug;
    g_object_add_weak_pointer(G_OBJECT(plug), reinterpret_cast<gpointer*>(&impl->plug));
    g_signal_connect(plug, "notify::embedded", G_CALLBACK(on_embedded_changed), impl);
    g_signal_connect(plug, "destroy", G_CALLBACK(on_plug_destroyed), impl);
    g_signal_connect(plug, "button-release-event", G_CALLBACK(on_plug_release), impl);
  }
  update(impl);
}

// Every plug of the program passes here when a socket embeds it, a tray
// plug the library made after start-up included.
gboolean on_plug_embedded(GSignalInvocationHint*, guint count, const GValue* params,
                          gpointer data) {
  gpointer plug = count > 0 ? g_value_get_object(&params[0]) : nullptr;
  if (is_tray_plug(plug)) adopt(static_cast<XembedTrayIcon::Impl*>(data), GTK_WIDGET(plug));
  return TRUE;  // stay installed
}

void find_existing(XembedTrayIcon::Impl* impl) {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at; at = at->next) {
    if (is_tray_plug(at->data)) adopt(impl, GTK_WIDGET(at->data));
  }
  g_list_free(toplevels);
}

}  // namespace
#endif

XembedTrayIcon::XembedTrayIcon(std::function<void()> changed, std::function<void()> middle_click)
    : impl_(std::make_unique<Impl>()) {
  impl_->changed = std::move(changed);
  impl_->middle_click = std::move(middle_click);
#ifdef GDK_WINDOWING_X11
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  // The signal exists once the class does; the library makes its first plug
  // only later.
  impl_->plug_class = g_type_class_ref(GTK_TYPE_PLUG);
  guint signal = g_signal_lookup("embedded", GTK_TYPE_PLUG);
  impl_->hook = g_signal_add_emission_hook(signal, 0, on_plug_embedded, impl_.get(), nullptr);
  find_existing(impl_.get());
#endif
}

XembedTrayIcon::~XembedTrayIcon() {
#ifdef GDK_WINDOWING_X11
  if (impl_->hook)
    g_signal_remove_emission_hook(g_signal_lookup("embedded", GTK_TYPE_PLUG), impl_->hook);
  release(impl_.get());
  if (impl_->plug_class) g_type_class_unref(impl_->plug_class);
#endif
}

bool XembedTrayIcon::embedded() const { return impl_->embedded; }

}  // namespace lorvane::shell::platform
