#!/usr/bin/env bash
# Stands in for the default application: records what it was asked to open,
# and beside it (recorder log + ".activation") the proof of the user's action
# it was started with, one line per start: what it opened, a tab, its
# XDG_ACTIVATION_TOKEN, a tab, its DESKTOP_STARTUP_ID.
for arg in "$@"; do printf '%s\n' "$arg" >> "${LORVANE_RECORDER_LOG:?}"; done
printf '%s\t%s\t%s\n' "${1:-}" "${XDG_ACTIVATION_TOKEN:-}" "${DESKTOP_STARTUP_ID:-}" \
  >> "${LORVANE_RECORDER_LOG}.activation"
