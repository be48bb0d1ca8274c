/*
 * Answers which windowing backend a GDK display uses by GDK's type checks, compiled in only for
 * the backends this GTK build provides.
 */
#include "shell/platform/display_kind.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace lorvane::shell::platform {

bool is_x11_display(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  // Without the X11 backend no display can be X11; the void cast only silences the unused
  // parameter.
  return false;
#endif
}

bool is_wayland_display(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

}  // namespace lorvane::shell::platform
