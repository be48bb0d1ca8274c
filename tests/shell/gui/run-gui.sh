#!/usr/bin/env bash
# Runs a command on a private desktop: a private session bus, a virtual X
# display with a window manager (openbox), an unlocked test keyring, fresh
# HOME and XDG folders, and a recorder made the default handler of links,
# folders and files. Everything is removed afterwards. Usage:
#   [LORVANE_GUI_SCREEN=WxHxDEPTH] run-gui.sh <command> [args...]
set -euo pipefail
source "$(dirname "$0")/private-home.sh"
unset WAYLAND_DISPLAY
dbus-run-session -- xvfb-run -a -s "-screen 0 ${LORVANE_GUI_SCREEN:-1600x1100x24} -nolisten tcp" \
  "$here/desktop-session.sh" "$@"
