#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test, a short run of every fuzz target among them.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# The page tests' driver, pinned by its lock file (it drives Debian's Chromium, never a download).
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELUNA_SANITIZE=ON -DBRELUNA_FUZZ_SMOKE=ON >/dev/null
cmake --build build/test
cd build/test
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" || status=$?
# CTest shows no output of a skipped test: say why the fuzz smoke test did not run.
grep -h "fuzz smoke test skipped" Testing/Temporary/LastTest.log >&2 || true
exit $status
