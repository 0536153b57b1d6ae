#!/usr/bin/env bash
# The real window on a virtual display: `breluna FOLDER` shows a top-level window "Breluna" of
# 1280 x 860 with the analysed patient, and closing it ends the program with status 0 leaving
# no upload folder behind. Skipped (77) where Xvfb, xdotool or ImageMagick are missing.
#   window_smoke.sh BRELUNA CLOSE_WINDOW FOLDER
set -uo pipefail
bin=$1 close=$2 folder=$3
for tool in xvfb-run xdotool import convert; do
  if ! command -v $tool >/dev/null; then echo "$tool missing: skipped"; exit 77; fi
done
if [ -z "${BRELUNA_SMOKE_INNER:-}" ]; then
  BRELUNA_SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- log"; tail -30 "$work/log"; exit 1; }
mkdir -p "$work/tmp/breluna_ref_stale" && touch "$work/tmp/breluna_ref_stale/referto.pdf"

TMPDIR="$work/tmp" "$bin" "$folder" 2>"$work/log" &
pid=$!

# The page opens the folder: the analysis runs to its last phase.
for _ in $(seq 1 600); do
  grep -q "fase 12/12" "$work/log" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
  sleep 0.5
done
grep -q "fase 12/12" "$work/log" || fail "no analysis after 300 s"
[ -e "$work/tmp/breluna_ref_stale" ] && fail "the stale upload folder is still there"

wid=$(xdotool search --onlyvisible --name '^Breluna$' | head -1)
[ -n "$wid" ] || fail "no visible window titled Breluna"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 860 ] || fail "window of ${WIDTH}x${HEIGHT}"

# After the analysis the page reloads with the patient: wait until the window shows it.
colours=0
for _ in $(seq 1 40); do
  import -window "$wid" "$work/shot.png" 2>/dev/null
  colours=$(convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
  [ "$colours" -gt 20 ] && break
  sleep 0.5
done
[ "$colours" -gt 20 ] || fail "blank window ($colours colours)"
[ -n "${BRELUNA_SMOKE_SHOT:-}" ] && cp "$work/shot.png" "$BRELUNA_SMOKE_SHOT"

"$close" "$wid" || fail "could not ask the window to close"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "still running 20 s after the window was closed"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "exit status $status"
left=$(find "$work/tmp" -maxdepth 1 -name 'breluna_ref_*' | wc -l)
[ "$left" = 0 ] || fail "$left upload folders left"
echo "window smoke test passed"
