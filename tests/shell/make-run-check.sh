#!/usr/bin/env bash
# Checks where `make run` starts the program: in the home folder, as a
# desktop launcher does, never in the checkout (a note with an empty output
# folder is written to the folder the program was started in). Runs the
# Makefile's start line with a stand-in program that writes its folder.
# Usage: make-run-check.sh <source folder>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/build"
printf '#!/bin/sh\npwd > "%s/started-in"\n' "$work" > "$work/build/lorvane-desktop"
chmod +x "$work/build/lorvane-desktop"

# The start line is the last command of the run target.
start=$(make -s -n -C "$source_dir" run RUN_BUILD="$work/build" | tail -n 1)
(cd "$source_dir" && HOME="$work/home" sh -c "$start")
started_in=$(cat "$work/started-in")
if [ "$started_in" != "$work/home" ]; then
  echo "make run started the program in $started_in, not in the home folder" >&2
  exit 1
fi

# With the default build folder the program is named by an absolute path.
default_start=$(make -s -n -C "$source_dir" run | tail -n 1)
case "$default_start" in
  *' /'*'/build/run/lorvane-desktop') ;;
  *) echo "make run does not start the program by an absolute path: $default_start" >&2; exit 1 ;;
esac

# The prefix as the last command of install and uninstall gives it.
prefix_of() {
  make -s -n -C "$source_dir" "$@" | tail -n 1 | sed -n 's/.* "\(.*\)"$/\1/p'
}
for target in install uninstall; do
  [ "$(prefix_of "$target" HOME="$work/home")" = "$work/home/.local" ] ||
    { echo "make $target does not use ~/.local by default" >&2; exit 1; }
  [ "$(prefix_of "$target" "PREFIX=$work/a b")" = "$work/a b" ] ||
    { echo "make $target does not keep a PREFIX with a blank whole" >&2; exit 1; }
done
echo "make run starts the program in the home folder; install and uninstall agree on the prefix"
