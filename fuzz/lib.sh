# Shared by the fuzz runners (sourced, not run): finds or installs clang, builds the given
# sources once with coverage and the sanitizers, then links and runs each target for a bounded
# time. The caller sets ROOT (the repository) and OUT (its own build folder).

# libstdc++ 12's std::expected needs clang 16 or later (older ones reject it); the Debian
# packages of that compiler and of its sanitizer and libFuzzer runtime:
FUZZ_CLANG_MIN=16
FUZZ_CLANG_PKGS=(clang-16 libclang-rt-16-dev)

# The sources of each set of targets (relative to ROOT). The embedded documents join them once
# fuzz_setup has found them.
FUZZ_SHARED_SOURCES=(src/common/text.cpp src/common/msgfmt.cpp src/common/jsondoc.cpp src/common/embedded.cpp
                     src/common/log.cpp src/parser/encoding.cpp src/parser/docx.cpp src/parser/zip_archive.cpp
                     src/parser/zip_reader.cpp src/parser/read_file.cpp src/common/safe_file.cpp
                     src/parser/read_budget.cpp src/common/cancel.cpp)
# fuzz_rtf, fuzz_utf8, fuzz_zip: the format readers, the modules around them stubbed.
FUZZ_READER_SOURCES=(src/parser/quality.cpp src/parser/rtf.cpp fuzz/stubs.cpp)
# fuzz_cda2, fuzz_cda2_pdf: the CDA R2 reader's real code in place of the stubs above.
FUZZ_CDA2_SOURCES=(src/common/timeutil.cpp src/common/clock.cpp src/parser/cda2.cpp src/parser/cda2_xml.cpp
                   fuzz/stubs_cda2.cpp)

# libstdc++ 12 declares std::expected only for compilers that announce C++20 concepts in full.
fuzz_flags() {
  FLAGS=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -g -O1 -fsanitize=fuzzer,address,undefined
         -Wno-builtin-macro-redefined -I"$ROOT/src" $(pkg-config --cflags re2 libzip libxml-2.0 icu-uc zlib))
  LIBS=($(pkg-config --libs re2 libzip libxml-2.0 icu-uc icu-i18n zlib) -lfmt -lspdlog -lpthread)
}

# Whether clang++ $1 is recent enough and links a fuzzer with the sanitizers (a clang without
# its runtime package compiles but cannot link one).
fuzz_clang_usable() {
  local major probe ok=1
  major=$("$1" -dumpversion 2>/dev/null | cut -d. -f1)
  if [ -z "$major" ] || [ "$major" -lt "$FUZZ_CLANG_MIN" ]; then return 1; fi
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
  if "$1" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then ok=0; fi
  rm -rf "$probe"
  return $ok
}

fuzz_find_clang() {
  local c
  for c in clang++-20 clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
    if command -v "$c" >/dev/null && fuzz_clang_usable "$c"; then
      CXX=$c
      return 0
    fi
  done
  return 1
}

# Sets CXX to a usable clang, installing the Debian one when there is none, and says which it
# uses. Returns 1, with a message, when none can be had.
fuzz_clang() {
  CXX=""
  FUZZ_CLANG_READY=0
  if ! fuzz_find_clang; then
    echo "fuzz: no clang $FUZZ_CLANG_MIN or later that links libFuzzer; installing ${FUZZ_CLANG_PKGS[*]}" >&2
    if ! "$ROOT/scripts/install-deps.sh" "${FUZZ_CLANG_PKGS[@]}" || ! fuzz_find_clang; then
      echo "fuzz: ${FUZZ_CLANG_PKGS[*]} could not be installed" >&2
      return 1
    fi
  fi
  echo "fuzz: using $(command -v "$CXX") ($("$CXX" --version | head -n1))" >&2
  FUZZ_CLANG_READY=1
}

# Sets CXX, FLAGS, LIBS and EMBEDDED, installing what is missing. The embedded documents come
# from the build tree $1 when given, else from a build tree configured in OUT (configure only:
# nothing of that build is compiled).
fuzz_setup() {
  cd "$ROOT"
  if [ "${FUZZ_CLANG_READY:-0}" != 1 ]; then fuzz_clang || exit 1; fi
  local tree=${1:-}
  if [ -z "$tree" ]; then
    ./scripts/install-deps.sh
    tree=$OUT/embed
    cmake -S . -B "$tree" -G Ninja -DBRELUNA_TESTS=OFF -DBRELUNA_BENCH=OFF -DBRELUNA_WINDOW=OFF >/dev/null
  fi
  fuzz_flags
  EMBEDDED=("$tree/embedded/embedded_table.cpp" "$tree/embedded/embedded_blobs.S")
}

# Compiles the given sources, up to FUZZ_JOBS (default: the number of cores) at a time; the
# objects end in the array objs. Through ccache when there is one (it sees header changes too);
# otherwise a source is compiled only when it is newer than its object. The embedded blobs
# always assemble afresh: a cache cannot see the data files they include. A source compiled
# earlier in the same run (shared by two sets of targets) is not compiled again.
declare -A FUZZ_COMPILED=()
fuzz_objects() {
  mkdir -p "$OUT/obj" "$OUT/artifacts"
  objs=()
  local src obj status=0 pids=() cc=("$CXX") cached=0
  if command -v ccache >/dev/null; then cc=(env CCACHE_BASEDIR="$ROOT" ccache "$CXX"); cached=1; fi
  for src in "$@"; do
    obj="$OUT/obj/$(echo "$src" | tr '/' '_').o"
    objs+=("$obj")
    if [ -n "${FUZZ_COMPILED[$src]:-}" ]; then continue; fi
    FUZZ_COMPILED[$src]=1
    if [[ "$src" == *.S ]]; then
      "$CXX" -c "$src" -o "$obj"
    elif [ "$cached" = 1 ] || [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
      # The fuzzer's own main comes only with the target; the libraries get coverage only.
      "${cc[@]}" "${FLAGS[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" \
        -c "$src" -o "$obj" &
      pids+=($!)
      if [ ${#pids[@]} -ge "${FUZZ_JOBS:-$(nproc)}" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
      fi
    fi
  done
  for obj in "${pids[@]}"; do wait "$obj" || status=1; done
  return $status
}

fuzz_reader_objects() { fuzz_objects "${FUZZ_SHARED_SOURCES[@]}" "${EMBEDDED[@]}" "${FUZZ_READER_SOURCES[@]}"; }
fuzz_cda2_objects() { fuzz_objects "${FUZZ_SHARED_SOURCES[@]}" "${EMBEDDED[@]}" "${FUZZ_CDA2_SOURCES[@]}"; }

# Links and runs each target for SECS seconds, up to FUZZ_JOBS (default: the number of cores)
# side by side, each target's report shown whole once it ends; returns 1 when any of them found
# a fault. -rss_limit_mb stops an inflation that escapes its caps; -timeout a scan that turns
# quadratic (30 s per input leaves room for a loaded machine).
fuzz_run() {
  local secs=$1 target status=0 libs=("${objs[@]}") srcs=() pids=() names=() i
  shift
  for target in "$@"; do srcs+=("fuzz/$target.cpp"); done
  fuzz_objects "${srcs[@]}" || return 1
  for target in "$@"; do
    fuzz_link_and_run "$secs" "$target" >"$OUT/$target.log" 2>&1 &
    pids+=($!)
    names+=("$target")
    if [ ${#pids[@]} -ge "${FUZZ_JOBS:-$(nproc)}" ]; then
      fuzz_report "${pids[0]}" "${names[0]}" || status=1
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for i in "${!pids[@]}"; do fuzz_report "${pids[$i]}" "${names[$i]}" || status=1; done
  return $status
}

# One target of fuzz_run: its object is OUT/obj/fuzz_<target>.cpp.o, the rest in libs.
fuzz_link_and_run() {
  local secs=$1 target=$2
  "$CXX" "${FLAGS[@]}" "$OUT/obj/fuzz_$target.cpp.o" "${libs[@]}" "${LIBS[@]}" -o "$OUT/$target"
  mkdir -p "$OUT/corpus/$target"
  echo "== $target: ${secs}s"
  cd "$OUT/artifacts" && "$OUT/$target" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 \
      -timeout=30 -print_final_stats=1 "$OUT/corpus/$target" "$ROOT/fuzz/seeds/$target" 2>&1 | tail -20
}

# Waits for the fuzz_run job $1 of target $2 and shows its report.
fuzz_report() {
  local status=0
  wait "$1" || status=1
  cat "$OUT/$2.log" >&2
  [ $status = 0 ] || echo "== $2: FAILED" >&2
  return $status
}
