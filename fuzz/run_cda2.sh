#!/usr/bin/env bash
# Builds the libFuzzer targets of the CDA R2 reader with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time. Not part of the normal build.
# Needs clang 16 or later; installs Debian's clang-16 when there is none.
#
#   fuzz/run_cda2.sh [SECONDS_PER_TARGET]      (default 60)
#
#   fuzz_cda2      ParseCDA2 on arbitrary bytes
#   fuzz_cda2_pdf  ExtractCDA2FromPDF on arbitrary bytes, then ParseCDA2 on what it finds
#
# Crashes and their inputs are left in build-fuzz-cda2/artifacts/; the corpus grows in
# build-fuzz-cda2/corpus/<target>/ and is reused by the next run.
set -euo pipefail
SECS=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/build-fuzz-cda2
. "$ROOT/fuzz/lib.sh"

fuzz_setup
fuzz_cda2_objects
fuzz_run "$SECS" fuzz_cda2 fuzz_cda2_pdf
