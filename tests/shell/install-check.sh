#!/usr/bin/env bash
# Installs the build into temporary prefixes and uninstalls it again: the
# program, the desktop entry named after the application id (valid for
# desktop-file-validate, Exec naming the installed program, its hicolor icon,
# startup notification), the AppStream metainfo (valid for appstreamcli) and
# the list of what was installed, from which scripts/uninstall removes
# exactly that: the files, and the folders the installation made.
# Usage: install-check.sh <build folder> <source folder>
set -euo pipefail
build=$1
uninstall="$2/scripts/uninstall"
id=com.ferrowind.lorvane
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$*" >&2
  exit 1
}

# The program a launcher starts from the entry: its Exec line read and split
# as GLib does.
exec_program() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys
from gi.repository import GLib
key_file = GLib.KeyFile()
key_file.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
ok, argv = GLib.shell_parse_argv(key_file.get_string("Desktop Entry", "Exec"))
print(argv[0])
EOF
}

# The files and folders under a folder, one a line, sorted.
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }

# Installs into `prefix` and checks what a launcher and a software centre read.
install_and_check() {
  local prefix=$1
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local entry="$prefix/share/applications/$id.desktop"
  local metainfo="$prefix/share/metainfo/$id.metainfo.xml"
  test -x "$prefix/bin/lorvane-desktop" || fail "no program in $prefix/bin"
  desktop-file-validate "$entry" || fail "the desktop entry in $prefix is not valid"
  [ "$(exec_program "$entry")" = "$prefix/bin/lorvane-desktop" ] ||
    fail "Exec does not name the installed program: $(grep '^Exec=' "$entry")"
  grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
  grep -qx 'StartupNotify=true' "$entry" || fail "the entry asks for no startup notification"
  for size in 16 32 48 64 128 256; do
    test -s "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" ||
      fail "no ${size}px icon in $prefix"
  done
  appstreamcli validate --no-net "$metainfo" >/dev/null ||
    fail "the metainfo in $prefix is not valid: $(appstreamcli validate --no-net "$metainfo")"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
}

uninstall_from() { "$uninstall" "$1" >/dev/null; }

# Into empty prefixes, one with a blank and characters a shell would take.
for name in plain 'with blank $"q`'; do
  prefix="$work/$name"
  mkdir "$prefix"
  install_and_check "$prefix"
  uninstall_from "$prefix"
  left=$(listing "$prefix")
  [ -z "$left" ] || fail "uninstalling from '$name' left:"$'\n'"$left"
done

# A relative prefix is taken from the working folder; the entry names the
# program by its whole path all the same.
(cd "$work" && cmake --install "$build" --prefix relative >/dev/null)
[ "$(exec_program "$work/relative/share/applications/$id.desktop")" = \
  "$work/relative/bin/lorvane-desktop" ] || fail "a relative prefix gives a relative Exec"
(cd "$work" && uninstall_from relative)
[ -z "$(listing "$work/relative")" ] || fail "uninstalling from a relative prefix left files"

# Into a prefix that holds other programs' files: installed twice over, then
# uninstalled once, it is as it was, and its icon cache lists the icon only
# while it is installed.
prefix="$work/shared"
mkdir -p "$prefix/bin" "$prefix/share/applications" "$prefix/share/icons/hicolor/48x48/apps"
touch "$prefix/bin/other" "$prefix/share/applications/other.desktop"
cp "$2/data/icons/lorvane-48.png" "$prefix/share/icons/hicolor/48x48/apps/other.png"
gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor"
before=$(listing "$prefix")
install_and_check "$prefix"
install_and_check "$prefix"
grep -qa "$id" "$prefix/share/icons/hicolor/icon-theme.cache" || fail "the icon cache lacks the icon"
# A list that names a path outside the prefix does not remove it.
touch "$work/outside"
echo "../outside" >>"$prefix/share/lorvane/install_manifest.txt"
uninstall_from "$prefix"
[ "$(listing "$prefix")" = "$before" ] ||
  fail "uninstalling from a shared prefix changed it:"$'\n'"$(diff <(echo "$before") <(listing "$prefix"))"
! grep -qa "$id" "$prefix/share/icons/hicolor/icon-theme.cache" || fail "the icon cache still has the icon"
test -e "$work/outside" || fail "uninstalling removed a file outside the prefix"

# Staged for a package: files under DESTDIR, named by the prefix alone.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
[ "$(exec_program "$work/stage/usr/share/applications/$id.desktop")" = /usr/bin/lorvane-desktop ] ||
  fail "a staged entry's Exec does not name /usr/bin/lorvane-desktop"
grep -qx 'bin/lorvane-desktop' "$work/stage/usr/share/lorvane/install_manifest.txt" ||
  fail "the staged list does not name the program relative to the prefix"

# Nothing installed: said, and an error.
if "$uninstall" "$work/plain" 2>"$work/said"; then fail "uninstalling nothing succeeded"; fi
grep -q 'not installed' "$work/said" || fail "uninstalling nothing said: $(cat "$work/said")"
echo "install and uninstall leave the prefixes as they should"
