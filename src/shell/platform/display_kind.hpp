// Which windowing system a GDK display speaks, for the few places where the
// desktop's rules differ (Wayland gives the clipboard only to the focused
// window and places windows itself; X11 has event times). False for a null
// display and for a backend this build was made without. Main thread only.
#pragma once

struct _GdkDisplay;

namespace lorvane::shell::platform {

bool is_x11_display(_GdkDisplay* display);
bool is_wayland_display(_GdkDisplay* display);

}  // namespace lorvane::shell::platform
