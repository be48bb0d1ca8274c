#include "shell/platform/window_geometry.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace lorvane::shell::platform {

struct WindowGeometry::Impl {
  GtkWindow* window = nullptr;  // weak: cleared when the window goes
  std::function<void(bool)> maximized_changed;
  // The last normal geometry seen while the window was shown.
  bool have_normal = false;
  int x = 0, y = 0, width = 0, height = 0;
  // What remember() kept for the next show.
  bool remembered = false;
  bool maximized = false;
  guint settle = 0;  // reads the geometry once a burst of changes is over
};

namespace {

// The states in which the window's size is not its own choice. A window
// manager may send the new size before the new state: the size read then is
// dropped when the state follows (see on_state).
constexpr int kNotNormal =
    GDK_WINDOW_STATE_WITHDRAWN | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED |
    GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
    GDK_WINDOW_STATE_RIGHT_TILED | GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED;
constexpr guint kSettleMs = 100;

bool client_places_windows(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

bool in_normal_state(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
         (gdk_window_get_state(native) & kNotNormal) == 0;
}

void read_normal(WindowGeometry::Impl* impl) {
  if (!impl->window || !in_normal_state(impl->window)) return;
  gtk_window_get_size(impl->window, &impl->width, &impl->height);
  gtk_window_get_position(impl->window, &impl->x, &impl->y);
  impl->have_normal = true;
}

void cancel_settle(WindowGeometry::Impl* impl) {
  if (impl->settle) g_source_remove(impl->settle);
  impl->settle = 0;
}

gboolean on_settled(gpointer data) {
  auto* impl = static_cast<WindowGeometry::Impl*>(data);
  impl->settle = 0;
  read_normal(impl);
  return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* impl = static_cast<WindowGeometry::Impl*>(data);
  cancel_settle(impl);
  impl->settle = g_timeout_add(kSettleMs, on_settled, impl);
  return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* impl = static_cast<WindowGeometry::Impl*>(data);
  if (event->new_window_state & kNotNormal) cancel_settle(impl);
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && impl->maximized_changed) {
    impl->maximized_changed((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  }
  return FALSE;
}

// The monitor a new centred window opens on: GTK centres it on the monitor
// under the pointer where it can know the pointer (X11); a Wayland compositor
// picks the monitor itself, most often the primary one.
GdkMonitor* opening_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
  GdkSeat* seat = GDK_IS_X11_DISPLAY(display) ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) {
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    if (GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y)) return under;
  }
#endif
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}  // namespace

WindowGeometry::WindowGeometry(_GtkWindow* window, std::function<void(bool)> maximized_changed)
    : impl_(std::make_unique<Impl>()) {
  impl_->window = window;
  impl_->maximized_changed = std::move(maximized_changed);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&impl_->window));
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), impl_.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), impl_.get());
}

WindowGeometry::~WindowGeometry() {
  cancel_settle(impl_.get());
  if (impl_->window == nullptr) return;
  g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
  g_object_remove_weak_pointer(G_OBJECT(impl_->window),
                               reinterpret_cast<gpointer*>(&impl_->window));
}

void WindowGeometry::fit_first_size(WindowSize wanted, WindowSize minimum) {
  if (!impl_->window) return;
  WindowSize area;
  if (GdkMonitor* monitor = opening_monitor(impl_->window)) {
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    area = {work.width, work.height};
  }
  FittedWindow fitted = fit_to_work_area(wanted, minimum, area);
  gtk_window_set_default_size(impl_->window, fitted.size.width, fitted.size.height);
  gtk_widget_set_size_request(GTK_WIDGET(impl_->window), fitted.minimum.width,
                              fitted.minimum.height);
}

void WindowGeometry::remember() {
  if (!impl_->window || !gtk_widget_get_mapped(GTK_WIDGET(impl_->window))) return;
  cancel_settle(impl_.get());
  read_normal(impl_.get());
  impl_->maximized = gtk_window_is_maximized(impl_->window);
  impl_->remembered = true;
}

void WindowGeometry::restore() {
  if (!impl_->window || !impl_->remembered) return;
  if (impl_->have_normal) {
    gtk_window_resize(impl_->window, impl_->width, impl_->height);
    if (client_places_windows(impl_->window)) gtk_window_move(impl_->window, impl_->x, impl_->y);
  }
  if (impl_->maximized) {
    gtk_window_maximize(impl_->window);
  } else {
    gtk_window_unmaximize(impl_->window);
  }
}

}  // namespace lorvane::shell::platform
