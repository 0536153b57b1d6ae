#!/usr/bin/env bash
# Builds the libFuzzer targets of the document reader with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time. Not part of the normal build.
# Needs clang 16 or later; installs Debian's clang-16 when there is none.
#
#   fuzz/run.sh [SECONDS_PER_TARGET]      (default 60)
#
# Crashes and their inputs are left in build-fuzz/artifacts/; the corpus grows in
# build-fuzz/corpus/<target>/ and is reused by the next run.
set -euo pipefail
SECS=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build-fuzz
. "$ROOT/fuzz/lib.sh"

fuzz_setup
fuzz_reader_objects
status=0
fuzz_run "$SECS" fuzz_rtf fuzz_utf8 fuzz_zip || status=1
# The CDA R2 reader's targets link its real code in place of the stubs above: own objects, own runner.
"$ROOT/fuzz/run_cda2.sh" "$SECS" || status=1
exit $status
