#!/usr/bin/env bash
# Builds the libFuzzer targets of the document reader with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time. Not part of the normal build.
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
fuzz_objects src/common/text.cpp src/common/msgfmt.cpp src/common/jsondoc.cpp src/common/embedded.cpp src/common/log.cpp \
             "${EMBEDDED[@]}" \
             src/parser/encoding.cpp src/parser/quality.cpp src/parser/rtf.cpp src/parser/docx.cpp \
             src/parser/zip_archive.cpp src/parser/zip_reader.cpp src/parser/read_file.cpp fuzz/stubs.cpp
status=0
fuzz_run "$SECS" fuzz_rtf fuzz_utf8 fuzz_zip || status=1
# The CDA R2 reader's targets link its real code in place of the stubs above: own objects, own runner.
"$ROOT/fuzz/run_cda2.sh" "$SECS" || status=1
exit $status
