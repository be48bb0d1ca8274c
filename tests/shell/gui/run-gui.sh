#!/usr/bin/env bash
# Runs a command on a private desktop: a private session bus, a virtual X
# display with a window manager (openbox), an unlocked test keyring, fresh
# HOME and XDG folders, and a recorder made the default handler of links,
# folders and files. Everything is removed afterwards. Usage:
#   [LORVANE_GUI_SCREEN=WxHxDEPTH] run-gui.sh <command> [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/lorvane-gui.XXXXXX")
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export LORVANE_RECORDER_LOG="$root/recorder.log"
: > "$LORVANE_RECORDER_LOG"

# The recorder: the default handler of web links, folders and note files.
cat > "$XDG_DATA_HOME/applications/lorvane-recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$here/recorder.sh %U
MimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;text/markdown;text/plain;
NoDisplay=true
DESKTOP
cat > "$XDG_CONFIG_HOME/mimeapps.list" <<MIME
[Default Applications]
x-scheme-handler/http=lorvane-recorder.desktop
x-scheme-handler/https=lorvane-recorder.desktop
inode/directory=lorvane-recorder.desktop
text/markdown=lorvane-recorder.desktop
text/plain=lorvane-recorder.desktop
MIME

export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export GIO_USE_VFS=local NO_AT_BRIDGE=1 GTK_A11Y=none
unset WAYLAND_DISPLAY
exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${LORVANE_GUI_SCREEN:-1600x1100x24} -nolisten tcp" \
  "$here/desktop-session.sh" "$@"
