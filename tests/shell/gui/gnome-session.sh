#!/usr/bin/env bash
# Inside the private session bus: a private system bus, an unlocked keyring,
# GNOME Shell (headless Wayland with a 1280x800 virtual monitor, or on a
# virtual X display with LORVANE_GNOME_X11=1), then the command once the
# shell answers Eval. Started by run-gnome.sh.
set -euo pipefail
dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/sysbus" &
sysbus=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/sysbus"
eval "$(printf 'lorvane-test' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
log="$XDG_RUNTIME_DIR/gnome-shell.log"
xvfb=
if [[ ${LORVANE_GNOME_X11:-0} == 1 ]]; then
  exec 5<> <(:)
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  read -r -u 5 number
  export DISPLAY=":$number" XDG_SESSION_TYPE=x11 GDK_BACKEND=x11
  gnome-shell --x11 --replace >"$log" 2>&1 &
else
  export XDG_SESSION_TYPE=wayland
  gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >"$log" 2>&1 &
fi
shell=$!
stop() {
  kill "$shell" 2>/dev/null || true
  wait "$shell" 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  kill "$sysbus" 2>/dev/null || true
}
trap stop EXIT
ready=0
for _ in $(seq 300); do
  if ! kill -0 "$shell" 2>/dev/null; then break; fi
  if gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.gnome.Shell.Eval 'imports.ui.main.layoutManager._startingUp' 2>/dev/null |
      grep -q "(true, 'false')"; then
    ready=1
    break
  fi
  sleep 0.1
done
if [[ $ready != 1 ]]; then
  echo "GNOME Shell did not start:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
if [[ -z ${LORVANE_GNOME_X11:-} || ${LORVANE_GNOME_X11} == 0 ]]; then
  export WAYLAND_DISPLAY=wayland-0 GDK_BACKEND=wayland
fi
export LORVANE_GNOME_SHELL_LOG="$log"
"$@"
