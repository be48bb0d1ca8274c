#!/usr/bin/env bash
# Inside the private session bus: an unlocked keyring, KWin on a virtual
# Wayland output, then the command once KWin answers on the bus. Started by
# run-kwin.sh.
set -euo pipefail
eval "$(printf 'lorvane-test' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
export LORVANE_KWIN_LOG="$XDG_RUNTIME_DIR/kwin.log"
export QT_LOGGING_RULES="kwin_scripting.debug=true" XDG_SESSION_TYPE=wayland
# kwin_wayland carries a file capability, which a container that forbids new
# privileges refuses to execute: it is started through its dynamic loader,
# and then told that it is KWin for all that.
kwin=$(command -v kwin_wayland)
loader=$(readelf -l "$kwin" | sed -n 's/.*interpreter: \(.*\)\]/\1/p')
KWIN_FORCE_OWN_QPA=1 "$loader" "$kwin" --virtual --no-lockscreen \
  --socket lorvane-kwin --width 1280 --height 800 >"$LORVANE_KWIN_LOG" 2>&1 &
compositor=$!
stop() {
  kill "$compositor" 2>/dev/null || true
  wait "$compositor" 2>/dev/null || true
}
trap stop EXIT
ready=0
for _ in $(seq 300); do
  if ! kill -0 "$compositor" 2>/dev/null; then break; fi
  if [[ -S $XDG_RUNTIME_DIR/lorvane-kwin ]] &&
      gdbus introspect --session --dest org.kde.KWin --object-path /Scripting >/dev/null 2>&1; then
    ready=1
    break
  fi
  sleep 0.1
done
if [[ $ready != 1 ]]; then
  echo "KWin did not start:" >&2
  tail -n 40 "$LORVANE_KWIN_LOG" >&2
  exit 1
fi
export WAYLAND_DISPLAY=lorvane-kwin GDK_BACKEND=wayland
"$@"
