/*
 * Talks to GNOME Shell over the session bus. Each query builds a JavaScript expression, sends it
 * through the shell's Eval method, and turns the JSON text that comes back into a Json value or a
 * failure. program_window and focused_window_title read window-manager state this way. click_at
 * and press_key create a virtual pointer or keyboard on first use, keep it on the shell's global
 * object between calls, and send synthetic events through it. desktop_kind reads the environment
 * so tests can pick a path for each desktop.
 */
#include "gnome_shell.hpp"

#include <gio/gio.h>

#include <cstdlib>

namespace lorvane::gui_test {
namespace {

// The program's windows: GTK names them after the application id (the
// Wayland app id; on X11 the WM_CLASS, whose class part is capitalised).
constexpr const char* kProgramWindows = R"JS(
  global.get_window_actors().map((a) => a.meta_window).filter((w) =>
    w.get_window_type() === imports.gi.Meta.WindowType.NORMAL &&
    ((w.get_wm_class() || '').toLowerCase() === 'com.ferrowind.lorvane' ||
     (w.get_wm_class_instance() || '') === 'com.ferrowind.lorvane'))
)JS";

}  // namespace

std::string desktop_kind() {
  const char* kind = std::getenv("LORVANE_DESKTOP_KIND");
  // An unset or empty variable both mean openbox; gnome-x11, for example, makes on_gnome true and
  // on_wayland false.
  return kind && *kind ? kind : "openbox";
}

bool on_gnome() { return desktop_kind().starts_with("gnome"); }
bool on_wayland() { return desktop_kind().starts_with("gnome-wayland"); }

Result<Json> shell_eval(const std::string& code) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return fail(text);
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
      g_variant_new("(s)", code.c_str()), G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::string text = error->message;
    g_error_free(error);
    return fail(text);
  }
  gboolean ok = FALSE;
  const char* value = nullptr;
  // The &s format borrows the string from the reply, so it is copied into text before the reply is
  // released.
  g_variant_get(reply, "(b&s)", &ok, &value);
  std::string text = value ? value : "";
  g_variant_unref(reply);
  // A false flag means the evaluated code failed; if no message came with it, a generic text is
  // used instead.
  if (!ok) return fail("shell: " + (text.empty() ? std::string("Eval refused") : text));
  // Empty text, which the shell gives for undefined, becomes JSON null rather than a parse
  // failure.
  if (text.empty()) return Json(nullptr);
  auto parsed = parse_json(text);
  if (!parsed) return fail("shell answered " + text);
  return *parsed;
}

std::optional<ShellWindow> program_window() {
  // Only the first matching window is reported. on_top sorts every shown normal window by stacking
  // and compares the last, topmost, one with it.
  auto answer = shell_eval(std::string("(() => { const w = ") + kProgramWindows + R"JS([0];
    if (!w) return null;
    const r = w.get_frame_rect();
    const stack = global.display.sort_windows_by_stacking(
      global.display.list_all_windows().filter((o) => o.showing_on_its_workspace() &&
        o.get_window_type() === imports.gi.Meta.WindowType.NORMAL));
    return {focused: w.has_focus(), minimized: w.minimized,
      maximized: w.get_maximized() === imports.gi.Meta.MaximizeFlags.BOTH,
      on_top: stack.length > 0 && stack[stack.length - 1] === w,
      x: r.x, y: r.y, width: r.width, height: r.height};
  })())JS");
  // A bus or shell failure, or a non-object answer such as null when no window matches, gives
  // nullopt; a missing field keeps its default.
  if (!answer || !answer->is_object()) return std::nullopt;
  ShellWindow window;
  window.focused = answer->value("focused", false);
  window.minimized = answer->value("minimized", false);
  window.maximized = answer->value("maximized", false);
  window.on_top = answer->value("on_top", false);
  window.x = answer->value("x", 0);
  window.y = answer->value("y", 0);
  window.width = answer->value("width", 0);
  window.height = answer->value("height", 0);
  return window;
}

std::string focused_window_title() {
  auto answer = shell_eval(
      "(() => { const w = global.display.focus_window; return w ? (w.get_title() || '') : ''; "
      "})()");
  return answer && answer->is_string() ? answer->get<std::string>() : "";
}

Result<void> click_at(int x, int y) {
  // The motion is stamped with the shell's current time scaled by 1000, and the press and release
  // 1000 and 2000 later, so the three events keep their order.
  auto done = shell_eval(
      "(() => { const C = imports.gi.Clutter;"
      " const seat = C.get_default_backend().get_default_seat();"
      " if (!global.__lorvanePointer) global.__lorvanePointer ="
      "   seat.create_virtual_device(C.InputDeviceType.POINTER_DEVICE);"
      " const p = global.__lorvanePointer, t = global.get_current_time() * 1000;"
      " p.notify_absolute_motion(t, " + std::to_string(x) + ", " + std::to_string(y) + ");"
      " p.notify_button(t + 1000, C.BUTTON_PRIMARY, C.ButtonState.PRESSED);"
      " p.notify_button(t + 2000, C.BUTTON_PRIMARY, C.ButtonState.RELEASED);"
      " return true; })()");
  // The script's true is not checked; only a failed evaluation makes this fail.
  if (!done) return fail(done.error());
  return {};
}

Result<void> press_key(unsigned keysym) {
  // The key symbol goes into the script as a decimal number; the same keyval is pressed, then
  // released 1000 later.
  auto done = shell_eval(
      "(() => { const C = imports.gi.Clutter;"
      " const seat = C.get_default_backend().get_default_seat();"
      " if (!global.__lorvaneKeyboard) global.__lorvaneKeyboard ="
      "   seat.create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE);"
      " const k = global.__lorvaneKeyboard, t = global.get_current_time() * 1000;"
      " k.notify_keyval(t, " + std::to_string(keysym) + ", C.KeyState.PRESSED);"
      " k.notify_keyval(t + 1000, " + std::to_string(keysym) + ", C.KeyState.RELEASED);"
      " return true; })()");
  if (!done) return fail(done.error());
  return {};
}

}  // namespace lorvane::gui_test
