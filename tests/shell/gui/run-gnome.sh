#!/usr/bin/env bash
# Runs a command on a private headless GNOME Shell: a private session bus (and
# a private system bus, which the shell insists on), fresh HOME and XDG
# folders with the recorder as default handler (private-home.sh), an unlocked
# test keyring and a test-only shell extension that lets the command read the
# shell's state through org.gnome.Shell.Eval (gnome_shell.hpp). Usage:
#   run-gnome.sh [--appindicator] [--x11] <command> [args...]
# --appindicator also enables the AppIndicator extension (the tray host of
# Debian's and Ubuntu's GNOME); --x11 runs the shell as the window manager of
# a virtual X display instead of as a Wayland compositor. The command sees
# LORVANE_DESKTOP_KIND=gnome-wayland, gnome-wayland-appindicator or gnome-x11
# (gnome-x11-appindicator).
set -euo pipefail
appindicator=0 x11=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --appindicator) appindicator=1 ;;
    --x11) x11=1 ;;
    *) break ;;
  esac
  shift
done
source "$(dirname "$0")/private-home.sh"

extensions="'lorvane-test@ferrowind.com'"
kind=gnome-wayland
[[ $x11 == 1 ]] && kind=gnome-x11
if [[ $appindicator == 1 ]]; then
  extensions+=", 'ubuntu-appindicators@ubuntu.com'"
  kind+=-appindicator
fi
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
cp -r "$here/gnome-test-extension" "$XDG_DATA_HOME/gnome-shell/extensions/lorvane-test@ferrowind.com"
# Settings in a key file both the shell and the program read.
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
cat > "$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<KEYFILE
[org/gnome/shell]
enabled-extensions=[$extensions]
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
KEYFILE
export LORVANE_DESKTOP_KIND=$kind LORVANE_GNOME_X11=$x11
unset WAYLAND_DISPLAY DISPLAY
dbus-run-session -- "$here/gnome-session.sh" "$@"
