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
echo "make run starts the program in the home folder"
