#!/usr/bin/env bash
# Whole-process JSON round trip (file read, parse, write, output written)
# of json-roundtrip beside a Go program doing the same with encoding/json
# (bench/peers/json_roundtrip), on the same generated document: the first,
# cold run of each, then the median and fastest of RUNS runs, and the peak
# memory of one. Numbers are read as float64 on both sides (Go's
# interface{} decoding) and as exact texts (Go's UseNumber); the outputs are
# checked to be byte-identical. json-roundtrip ends without freeing its
# tree, as the Go program ends without collecting its heap; the --free row
# times the teardown too. Uses the optimised build (scripts/bench
# builds build-release/; BUILD overrides the folder, SIZE the document's
# bytes, RUNS the number of runs). Needs Go (`go`) on the path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-release}
bin=$build/bin/json-roundtrip
runs=${RUNS:-20}
size=${SIZE:-4000000}
[ -x "$bin" ] || { echo "no $bin: build the json-roundtrip target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
GO111MODULE=off GOCACHE=${GOCACHE:-$work/gocache} go build -o "$work/json-roundtrip-go" bench/peers/json_roundtrip/main.go
peer=$work/json-roundtrip-go
doc=$work/doc.json
"$bin" --make "$size" "$doc"

# One run in microseconds, output to a file.
run_us() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >"$work/out" || { echo "failed: $*" >&2; exit 1; }
  end=${EPOCHREALTIME/[.,]/}
  echo $((10#$end - 10#$start))
}

# "first median fastest" in milliseconds.
times_ms() {
  local first times=()
  first=$(run_us "$@")
  for _ in $(seq "$runs"); do times+=("$(run_us "$@")"); done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v first="$first" '{a[NR] = $1} END {printf "%.2f %.2f %.2f\n", first / 1000, a[int((NR + 1) / 2)] / 1000, a[1] / 1000}'
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

bytes=$(stat -c %s "$doc")
printf '%s bytes, %s runs each\n' "$bytes" "$runs"
printf '%-34s %9s %10s %10s %9s %8s\n' program "first ms" "median ms" "fastest ms" "peak KB" "B/byte"
for mode in float64 exact; do
  if [ $mode = float64 ]; then ours=("$bin" --float64 "$doc") theirs=("$peer" "$doc")
  else ours=("$bin" "$doc") theirs=("$peer" -number "$doc"); fi
  "${ours[@]}" >"$work/ours.json"
  "${theirs[@]}" >"$work/theirs.json"
  cmp -s "$work/ours.json" "$work/theirs.json" || echo "($mode: outputs differ)"
  # Our first run comes before Go's, so neither profits from the other's
  # page-cache or allocator warm-up.
  read -r of om ofast < <(times_ms "${ours[@]}")
  read -r tf tm tfast < <(times_ms "${theirs[@]}")
  # The same with the tree freed node by node before the process ends.
  freed=("${ours[0]}" --free "${ours[@]:1}")
  read -r ff fm ffast < <(times_ms "${freed[@]}")
  ok=$(peak_kb "${ours[@]}") tk=$(peak_kb "${theirs[@]}") fk=$(peak_kb "${freed[@]}")
  for row in "json-roundtrip ($mode)|$of|$om|$ofast|$ok" "json-roundtrip --free ($mode)|$ff|$fm|$ffast|$fk" \
    "go encoding/json ($mode)|$tf|$tm|$tfast|$tk"; do
    IFS='|' read -r name f m fast kb <<<"$row"
    printf '%-34s %9s %10s %10s %9s %8.2f\n' "$name" "$f" "$m" "$fast" "$kb" "$(awk -v kb="$kb" -v b="$bytes" 'BEGIN {print kb * 1024 / b}')"
  done
  awk -v of="$of" -v tf="$tf" -v om="$om" -v tm="$tm" -v ff="$ff" -v fm="$fm" -v mode=$mode \
    'BEGIN {printf "%-34s first %.2fx, median %.2fx (with --free %.2fx, %.2fx)\n", "speed-up over Go (" mode ")", tf / of, tm / om, tf / ff, tm / fm}'
done
