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
cd "$ROOT"

CXX=""
for c in clang++-16 clang++-15 clang++; do
  if command -v "$c" >/dev/null; then CXX=$c; break; fi
done
if [ -z "$CXX" ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang >/dev/null
  CXX=clang++
fi
./scripts/install-deps.sh

# The embedded documents are generated at configure time; nothing of that build is compiled.
cmake -S . -B "$OUT/embed" -G Ninja -DBRELUNA_TESTS=OFF -DBRELUNA_BENCH=OFF -DBRELUNA_WINDOW=OFF >/dev/null

# libstdc++ 12 declares std::expected only for compilers that announce C++20 concepts in full.
FLAGS=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -g -O1 -fsanitize=fuzzer,address,undefined
       -Wno-builtin-macro-redefined -I"$ROOT/src" $(pkg-config --cflags re2 libzip libxml-2.0 icu-uc))
LIBS=($(pkg-config --libs re2 libzip icu-uc icu-i18n) -lfmt -lspdlog -lpthread)
COMMON=(src/common/text.cpp src/common/msgfmt.cpp src/common/jsondoc.cpp src/common/embedded.cpp src/common/log.cpp
        "$OUT/embed/embedded/embedded_table.cpp" "$OUT/embed/embedded/embedded_blobs.S")
PARSER=(src/parser/encoding.cpp src/parser/quality.cpp src/parser/rtf.cpp src/parser/docx.cpp
        src/parser/zip_archive.cpp src/parser/zip_reader.cpp src/parser/read_file.cpp fuzz/stubs.cpp)

mkdir -p "$OUT/obj" "$OUT/artifacts"
objs=()
for src in "${COMMON[@]}" "${PARSER[@]}"; do
  obj="$OUT/obj/$(echo "$src" | tr '/' '_').o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
    # The fuzzer's own main comes only with the target; the libraries get coverage only.
    "$CXX" "${FLAGS[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done

status=0
for target in fuzz_rtf fuzz_utf8 fuzz_zip; do
  "$CXX" "${FLAGS[@]}" "fuzz/$target.cpp" "${objs[@]}" "${LIBS[@]}" -o "$OUT/$target"
  mkdir -p "$OUT/corpus/$target"
  echo "== $target: ${SECS}s" >&2
  if ! (cd "$OUT/artifacts" && "$OUT/$target" -max_total_time="$SECS" -max_len=65536 -rss_limit_mb=2048 \
          -timeout=30 -print_final_stats=1 "$OUT/corpus/$target" "$ROOT/fuzz/seeds/$target" 2>&1 | tail -20); then
    status=1
  fi
done
# The CDA R2 reader's targets link its real code in place of the stubs above: own objects, own runner.
"$ROOT/fuzz/run_cda2.sh" "$SECS" || status=1
exit $status
