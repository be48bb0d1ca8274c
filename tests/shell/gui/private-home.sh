# Sourced by run-gui.sh and run-gnome.sh: fresh HOME and XDG folders under a
# temporary root (removed on exit), and a recorder made the default handler of
# web links, folders and note files. Sets $root and $here.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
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
