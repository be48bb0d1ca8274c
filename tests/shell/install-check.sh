#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the desktop
# integration: the program, the .desktop file named after the application id
# (valid for desktop-file-validate) and the hicolor icons.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/lorvane-desktop"
desktop-file-validate "$prefix/share/applications/com.ferrowind.lorvane.desktop"
for size in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.ferrowind.lorvane.png"
  test -s "$icon" || { echo "missing $icon" >&2; exit 1; }
done
grep -qx 'Icon=com.ferrowind.lorvane' "$prefix/share/applications/com.ferrowind.lorvane.desktop"
echo "installed desktop integration is complete"
