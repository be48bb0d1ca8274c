#include "shell/platform/window_geometry.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "shell/platform/display_kind.hpp"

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
  // When a window hidden unmaximised was shown again (monotonic time); 0
  // once a maximise of the window manager's own has been undone or is no
  // longer expected.
  gint64 shown_unmaximized_at = 0;
  gint64 restored_at = 0;  // when restore() last ran (monotonic time)
  // The first normal size after a show is the toolkit's or the window
  // manager's guess; the size the window was hidden with is put back then.
  bool resize_when_restored = false;
  // Shown again maximised on X11: the window manager met the window
  // maximised and knows no normal geometry of it (some restore it to a
  // corner of the screen); the first restore puts back the one kept. (A
  // Wayland compositor restores it to the size the toolkit asks for.)
  bool replace_when_unmaximized = false;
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
// Mutter maximises every window that maps for the first time covering most
// of the work area, and a shown window is new to it each time: a maximise
// this soon after such a show, before the window had the focus, is its
// doing, not the user's.
constexpr gint64 kAutoMaximizeUs = 1500 * 1000;

bool client_places_windows(GtkWindow* window) {
  return is_x11_display(gtk_widget_get_display(GTK_WIDGET(window)));
}

bool in_normal_state(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  return native && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
         (gdk_window_get_state(native) & kNotNormal) == 0;
}

bool just_restored(const WindowGeometry::Impl* impl) {
  return impl->restored_at && g_get_monotonic_time() - impl->restored_at < kAutoMaximizeUs;
}

void read_normal(WindowGeometry::Impl* impl) {
  // Sizes seen right after a show are not the user's (see on_settled).
  if (!impl->window || !in_normal_state(impl->window) || just_restored(impl)) return;
  gtk_window_get_size(impl->window, &impl->width, &impl->height);
  gtk_window_get_position(impl->window, &impl->x, &impl->y);
  impl->have_normal = true;
}

void cancel_settle(WindowGeometry::Impl* impl) {
  if (impl->settle) g_source_remove(impl->settle);
  impl->settle = 0;
}

// Whether a mouse button is down: the user drags the window (a drag of a
// maximised window restores it under the pointer, where it has to stay).
bool pointer_pressed(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (native == nullptr || pointer == nullptr) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(native, pointer, nullptr, nullptr, &state);
  return (state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

// Just shown again, or restored from an undone maximise or from a maximise
// the window was shown again with: the size (and on X11 the place) the
// window was hidden with, not the toolkit's or the window manager's guess.
void put_back_normal(WindowGeometry::Impl* impl) {
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(impl->window, &width, &height);
  gtk_window_get_position(impl->window, &x, &y);
  const bool places = client_places_windows(impl->window) && !pointer_pressed(impl->window);
  if (width != impl->width || height != impl->height) {
    gtk_window_resize(impl->window, impl->width, impl->height);
  }
  if (places && (x != impl->x || y != impl->y)) gtk_window_move(impl->window, impl->x, impl->y);
}

gboolean on_settled(gpointer data) {
  auto* impl = static_cast<WindowGeometry::Impl*>(data);
  impl->settle = 0;
  if (impl->resize_when_restored && impl->window && in_normal_state(impl->window)) {
    impl->resize_when_restored = false;
    put_back_normal(impl);
    return G_SOURCE_REMOVE;
  }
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
  bool maximized_now = (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
                       (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED);
  // The window manager's maximise comes while it places the window, before
  // or with the first focus; once the window had the focus, a maximise is
  // the user's.
  // (A hidden window may still carry the focus flag it had when hidden.)
  const int before = event->new_window_state ^ event->changed_mask;
  bool had_focus = (before & GDK_WINDOW_STATE_FOCUSED) && !(before & GDK_WINDOW_STATE_WITHDRAWN);
  if (had_focus) impl->shown_unmaximized_at = 0;
  if (maximized_now && impl->shown_unmaximized_at &&
      g_get_monotonic_time() - impl->shown_unmaximized_at < kAutoMaximizeUs) {
    impl->shown_unmaximized_at = 0;
    impl->resize_when_restored = impl->have_normal;
    gtk_window_unmaximize(impl->window);
  }
  if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && !maximized_now &&
      impl->replace_when_unmaximized) {
    impl->replace_when_unmaximized = false;
    impl->resize_when_restored = impl->have_normal;
  }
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
    GdkRectangle whole{}, work{};
    gdk_monitor_get_geometry(monitor, &whole);
    gdk_monitor_get_workarea(monitor, &work);
    area = usable_area({whole.width, whole.height}, {work.width, work.height},
                       client_places_windows(impl_->window));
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
  impl_->restored_at = g_get_monotonic_time();
  impl_->shown_unmaximized_at = impl_->maximized ? 0 : impl_->restored_at;
  impl_->resize_when_restored = impl_->have_normal && !impl_->maximized;
  impl_->replace_when_unmaximized =
      impl_->have_normal && impl_->maximized && client_places_windows(impl_->window);
  if (impl_->maximized) {
    gtk_window_maximize(impl_->window);
  } else {
    gtk_window_unmaximize(impl_->window);
  }
}

void fit_dialog_to_monitor(_GtkWindow* dialog, _GtkWindow* parent) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(parent));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(parent));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor == nullptr) return;
  GdkRectangle whole{}, work{};
  gdk_monitor_get_geometry(monitor, &whole);
  gdk_monitor_get_workarea(monitor, &work);
  const bool places = client_places_windows(parent);
  const WindowSize usable =
      usable_area({whole.width, whole.height}, {work.width, work.height}, places);
  WindowRect now;
  gtk_window_get_size(dialog, &now.width, &now.height);
  gtk_window_get_position(dialog, &now.x, &now.y);
  const WindowRect fitted = fit_inside(now, {work.x, work.y, usable.width, usable.height});
  if (fitted.width != now.width || fitted.height != now.height) {
    gtk_window_resize(dialog, fitted.width, fitted.height);
  }
  if (places && (fitted.x != now.x || fitted.y != now.y))
    gtk_window_move(dialog, fitted.x, fitted.y);
}

}  // namespace lorvane::shell::platform
