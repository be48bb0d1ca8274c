#!/usr/bin/env bash
# Runs a command on a private KWin, Plasma's compositor, alone: a private
# session bus, fresh HOME and XDG folders with the recorder as default
# handler (private-home.sh), an unlocked test keyring and a virtual 1280x800
# Wayland output (kwin_wayland --virtual). KWin's scripts print to its log,
# $LORVANE_KWIN_LOG, which is how the command reads KWin's view of its
# windows (kwin_session.hpp). Usage: run-kwin.sh <command> [args...]
set -euo pipefail
source "$(dirname "$0")/private-home.sh"
export LORVANE_DESKTOP_KIND=kwin-wayland
unset WAYLAND_DISPLAY DISPLAY
dbus-run-session -- "$here/kwin-session.sh" "$@"
