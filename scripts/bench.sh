#!/usr/bin/env bash
# Builds the benchmarks optimised (Release, without the tests, in build/bench) and runs them; the
# arguments go to the benchmark program, e.g. --benchmark_filter=Tag. Timings are steadier on one
# core: BENCH_CORE=2 scripts/bench.sh runs it under taskset. CMAKE_BUILD_PARALLEL_LEVEL bounds the
# build's jobs. The sanitizer build (build/test) compiles the benchmarks unoptimised: never time
# that one.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELUNA_TESTS=OFF -DBRELUNA_BENCH=ON >/dev/null
cmake --build build/bench --target breluna_bench
if [[ -n "${BENCH_CORE:-}" ]]; then
  exec taskset -c "$BENCH_CORE" build/bench/bench/breluna_bench "$@"
fi
exec build/bench/bench/breluna_bench "$@"
