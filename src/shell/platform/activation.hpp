// Bringing the main window to the front with the proof of a user action that
// the request carried: an XDG activation token or startup id (a tray host's
// ProvideXdgActivationToken, a launcher's startup id handed over by a second
// start), or the time of the user's event (X11). Without either, GTK's own
// present is all there is: on X11 the window manager then gets the X
// server's current time; on Wayland the compositor decides, and may only say
// that the window is ready. The latest user-action time seen is also kept for
// starting handlers (launcher.hpp). Main thread only.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace lorvane::shell::platform {

struct Activation {
  std::string token;       // XDG activation token or startup id; empty: none
  std::uint32_t time = 0;  // the user's event time; 0: none
};

// The proof a process was started with (XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID), taken out of the environment so that the programs it
// starts do not inherit it.
Activation take_start_activation();

// The activation of a second start, from its environment (the same two
// variables); empty when it had none.
Activation activation_from_environment(const char* const* environ);

// Shows the window, restores it from minimised and gives it the focus, with
// the activation's token or time. Also notes the time (note_user_time).
void present_window(GtkWindow* window, const Activation& activation);

// The X server's time now, read through the window (a round trip to the
// server); 0 when the window is not realised on an X11 display.
std::uint32_t x11_server_time(GtkWindow* window);

// The latest user-action time known: noted times and, on X11, the time of the
// latest input event GDK has seen. 0 when none is known.
void note_user_time(std::uint32_t time);
std::uint32_t latest_user_time();

}  // namespace lorvane::shell::platform
