# Shared by the fuzz runners (sourced, not run): finds or installs clang, builds the given
# sources once with coverage and the sanitizers, then links and runs each target for a bounded
# time. The caller sets ROOT (the repository) and OUT (its own build folder).

# libstdc++ 12 declares std::expected only for compilers that announce C++20 concepts in full.
fuzz_flags() {
  FLAGS=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -g -O1 -fsanitize=fuzzer,address,undefined
         -Wno-builtin-macro-redefined -I"$ROOT/src" $(pkg-config --cflags re2 libzip libxml-2.0 icu-uc zlib))
  LIBS=($(pkg-config --libs re2 libzip libxml-2.0 icu-uc icu-i18n zlib) -lfmt -lspdlog -lpthread)
}

# Sets CXX, installs what is missing and generates the embedded documents (configure only:
# nothing of that build is compiled).
fuzz_setup() {
  cd "$ROOT"
  CXX=""
  for c in clang++-16 clang++-15 clang++; do
    if command -v "$c" >/dev/null; then CXX=$c; break; fi
  done
  if [ -z "$CXX" ]; then
    ./scripts/install-deps.sh clang
    CXX=clang++
  fi
  ./scripts/install-deps.sh
  cmake -S . -B "$OUT/embed" -G Ninja -DBRELUNA_TESTS=OFF -DBRELUNA_BENCH=OFF -DBRELUNA_WINDOW=OFF >/dev/null
  fuzz_flags
  EMBEDDED=("$OUT/embed/embedded/embedded_table.cpp" "$OUT/embed/embedded/embedded_blobs.S")
}

# Compiles each source that changed since its object; the objects end in the array objs.
fuzz_objects() {
  mkdir -p "$OUT/obj" "$OUT/artifacts"
  objs=()
  local src obj
  for src in "$@"; do
    obj="$OUT/obj/$(echo "$src" | tr '/' '_').o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
      # The fuzzer's own main comes only with the target; the libraries get coverage only.
      "$CXX" "${FLAGS[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" -c "$src" -o "$obj"
    fi
    objs+=("$obj")
  done
}

# Links and runs each target for SECS seconds; returns 1 when any of them found a fault.
# -rss_limit_mb stops an inflation that escapes its caps; -timeout a scan that turns quadratic
# (30 s per input leaves room for a loaded machine).
fuzz_run() {
  local secs=$1 target status=0
  shift
  for target in "$@"; do
    "$CXX" "${FLAGS[@]}" "fuzz/$target.cpp" "${objs[@]}" "${LIBS[@]}" -o "$OUT/$target"
    mkdir -p "$OUT/corpus/$target"
    echo "== $target: ${secs}s" >&2
    if ! (cd "$OUT/artifacts" && "$OUT/$target" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 \
            -timeout=30 -print_final_stats=1 "$OUT/corpus/$target" "$ROOT/fuzz/seeds/$target" 2>&1 | tail -20); then
      status=1
    fi
  done
  return $status
}
