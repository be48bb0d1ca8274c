// Test-only: lets the desktop tests read the shell's state through
// org.gnome.Shell.Eval, and starts on the desktop rather than the overview.
const Main = imports.ui.main;

class Extension {
  enable() {
    global.context.unsafe_mode = true;
    if (Main.layoutManager._startingUp)
      this._id = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
      Main.overview.hide();
  }
  disable() {
    if (this._id) Main.layoutManager.disconnect(this._id);
    this._id = 0;
  }
}

function init() { return new Extension(); }
