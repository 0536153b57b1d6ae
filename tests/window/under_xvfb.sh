#!/usr/bin/env bash
# Runs a command on a private virtual display; 77 (skipped) where Xvfb is not installed.
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run missing: skipped"
  exit 77
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
