#!/usr/bin/env bash
# Stands in for the default application: records what it was asked to open.
for arg in "$@"; do printf '%s\n' "$arg" >> "${LORVANE_RECORDER_LOG:?}"; done
