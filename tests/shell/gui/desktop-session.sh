#!/usr/bin/env bash
# Inside the private bus and display: a window manager and an unlocked
# keyring, then the command. Started by run-gui.sh.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
# The keyring daemon creates and unlocks the login keyring with this password.
eval "$(printf 'lorvane-test' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
exit $status
