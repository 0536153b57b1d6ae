#!/usr/bin/env bash
# Installs what is missing, builds the Release program and opens it on the bundled
# demonstration reports: in its window, or with --headless served on 127.0.0.1 for any browser
# (the launch address is printed).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELUNA_TESTS=OFF -DBRELUNA_BENCH=OFF >/dev/null
cmake --build build/release --target breluna breluna-inspect >&2  # standard output: the address alone
exec ./build/release/breluna "$@" "$PWD/demo/Referti demo"
