#!/usr/bin/env bash
# A few seconds of every fuzz target from the committed seeds, so that a target that stops
# building, or fails on its seeds, is seen by the test run. The targets run side by side as the
# cores allow (fuzz/run.sh is the long run). CTest runs it as the test
# "fuzz_smoke" when the build is configured with -DBRELUNA_FUZZ_SMOKE=ON (./test.sh does).
#
#   fuzz/smoke.sh OUT BUILD_TREE [SECONDS_PER_TARGET]      (default 3)
#
# OUT is the smoke run's own folder (objects through ccache, targets, artifacts); BUILD_TREE a
# configured build tree whose embedded documents the targets link. Exits 77 (CTest: skipped)
# when no usable clang is present and none can be installed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$1
BUILD_TREE=$2
SECS=${3:-3}
. "$ROOT/fuzz/lib.sh"

if ! fuzz_clang; then
  echo "fuzz smoke test skipped: no usable clang $FUZZ_CLANG_MIN or later, and installing ${FUZZ_CLANG_PKGS[*]} gave none" >&2
  exit 77
fi
fuzz_setup "$BUILD_TREE"
rm -rf "$OUT/corpus"  # every smoke run starts from the seeds alone
status=0
fuzz_reader_objects
fuzz_run "$SECS" fuzz_rtf fuzz_utf8 fuzz_zip || status=1
fuzz_cda2_objects
fuzz_run "$SECS" fuzz_cda2 fuzz_cda2_pdf || status=1
exit $status
