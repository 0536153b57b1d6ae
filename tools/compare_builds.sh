#!/usr/bin/env bash
# Runs `breluna-inspect analyze`, `profile` and `testi` of two builds on the demonstration
# folder and on every fixture folder that holds reports, and prints the differences.
#
#   tools/compare_builds.sh OLD_TOOL NEW_TOOL
#
# Compared: standard output, and the tool's own lines on standard error (the analysis'
# warnings). Normalised, because they change from run to run:
#   - "doc_id": the document ids are random, so they are replaced by "<id>";
#   - the time-stamped log trace on standard error ("2026/01/31 10:00:00 [...] ...") is left
#     out: it carries clock times, phase and pass durations and the slowest passes.
# Ends with 0 when nothing differs, 1 otherwise, 2 on wrong use.
set -u

if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
  echo "uso: $0 OLD_TOOL NEW_TOOL" >&2
  exit 2
fi
old=$1
new=$2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A folder holds reports when it directly holds a file the folder scan reads.
holds_reports() {
  find "$1" -maxdepth 1 -type f \( -iname '*.pdf' -o -iname '*.png' -o -iname '*.jpg' -o -iname '*.jpeg' \
    -o -iname '*.rtf' -o -iname '*.docx' \) -print -quit | grep -q .
}

folders=("$root/demo/Referti demo")
while IFS= read -r -d '' d; do
  holds_reports "$d" && folders+=("$d")
done < <(find "$root/tests" -type d \( -name data -o -path '*/data/*' \) -print0 | sort -z)

normalise_out() { sed -E 's/("doc_id": )"d[0-9a-f]{12}"/\1"<id>"/'; }
normalise_err() { grep -Ev '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' || true; }

differ=0
for dir in "${folders[@]}"; do
  for cmd in analyze profile testi; do
    for side in old new; do
      bin=$old
      [ "$side" = new ] && bin=$new
      "$bin" "$cmd" "$dir" >"$work/$side.out" 2>"$work/$side.err"
      echo "exit $?" >>"$work/$side.out"
      normalise_out <"$work/$side.out" >"$work/$side.out.n"
      normalise_err <"$work/$side.err" >"$work/$side.err.n"
    done
    label="${dir#"$root"/}: $cmd"
    if ! diff -u --label "old $label" --label "new $label" "$work/old.out.n" "$work/new.out.n"; then differ=1; fi
    if ! diff -u --label "old $label (stderr)" --label "new $label (stderr)" "$work/old.err.n" "$work/new.err.n"; then
      differ=1
    fi
  done
  echo "confrontata: ${dir#"$root"/}" >&2
done
[ $differ -eq 0 ] && echo "nessuna differenza in ${#folders[@]} cartelle" >&2
exit $differ
