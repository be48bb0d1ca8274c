// Test-only: lets the desktop tests read the shell's state through
// org.gnome.Shell.Eval, starts on the desktop rather than the overview, and
// gives the headless seat a keyboard and a pointer (virtual devices), so that
// windows get the keyboard focus and the clipboard as on a real desktop.
const Main = imports.ui.main;
const Clutter = imports.gi.Clutter;

class Extension {
  enable() {
    global.context.unsafe_mode = true;
    const seat = Clutter.get_default_backend().get_default_seat();
    this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    if (Main.layoutManager._startingUp)
      this._id = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
      Main.overview.hide();
  }
  disable() {
    if (this._id) Main.layoutManager.disconnect(this._id);
    this._id = 0;
    this._keyboard = null;
    this._pointer = null;
  }
}

function init() { return new Extension(); }
