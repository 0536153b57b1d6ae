#!/usr/bin/env bash
# Runs the page tests against the real program: a copy of breluna with the demonstration
# reports beside it (so the reports analysed are copies) is started with --headless in a
# temporary folder, its launch address is read from its output, the node tests drive the
# system's Chromium against it, and the server is stopped at the end.
#   tests/web/run.sh path/to/breluna            # the tests
#   tests/web/run.sh path/to/breluna SCRIPT.mjs # one script instead (teaser_bench.mjs, or
#                                               # one *.test.mjs file: what CTest runs)
# Exits 77 (skipped) when Chromium, node or the node modules (npm ci in tests/web) are missing.
set -euo pipefail
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
chromium=${BRELUNA_CHROMIUM:-/usr/bin/chromium}

if [ ! -x "$chromium" ] || ! command -v node >/dev/null || [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
  echo "page tests skipped: need $chromium, node and tests/web/node_modules (npm ci)" >&2
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/breluna_page_XXXXXX")
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cp "$bin" "$work/breluna"
cp -r "$root/demo/Referti demo" "$work/Referti demo"
cp -r "$root/demo/Referti demo" "$work/cartella"
mkdir -p "$work/tmp" "$work/home"

# Uploads and the letterhead stay inside the temporary folder; no folder comes from outside.
(cd "$work" && exec env -u BRELUNA_DIR TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  ./breluna --headless >"$work/server.out" 2>"$work/server.err") &
server=$!

url=""
for _ in $(seq 1 600); do
  url=$(head -n 1 "$work/server.out" 2>/dev/null || true)
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "breluna --headless printed no launch address" >&2
  cat "$work/server.err" >&2
  exit 1
fi

# The launch address opens the page once: its token is traded here for the program's key, which
# every test's page is given as a tab that has opened the address would hold it.
key=$(node -e '
  const u = new URL(process.argv[1]);
  fetch(u.origin + "/api/avvio", { method: "POST", headers: { "X-Breluna-Avvio": u.hash.replace(/^#t=/, "") } })
    .then(r => r.json()).then(j => process.stdout.write(j.chiave || ""), () => {});' "$url")
if [ -z "$key" ]; then
  echo "the launch address of breluna --headless gave no key" >&2
  exit 1
fi

cd "$here"
if [ $# -ge 2 ]; then
  case "$2" in *.test.mjs) cmd=(node --test "$2") ;; *) cmd=(node "$2") ;; esac
else
  cmd=(node --test --test-concurrency=1 ./*.test.mjs)
fi
BRELUNA_URL="$url" BRELUNA_KEY="$key" BRELUNA_CHROMIUM="$chromium" BRELUNA_WEB="$root/web" BRELUNA_FOLDER="$work/cartella" \
  BRELUNA_DEMO="$root/demo/Referti demo" "${cmd[@]}"
