#!/usr/bin/env bash
# Whole-process YAML round trip (file read, parse into nodes with comments,
# write back, output written) of yaml-process beside a Go program doing the
# same with yaml.v3 into yaml.Node values (bench/peers/yaml_roundtrip), on
# the same generated stream of commented Kubernetes manifests: the first,
# cold run of each, then the median and fastest of RUNS runs, and the peak
# memory and processor time of one. The outputs are compared byte for byte.
# yaml-process ends without freeing its trees, as the Go program ends
# without collecting its heap; the --free row times the teardown too. Uses the optimised build
# (scripts/bench builds build-release/; BUILD overrides the folder, SIZE
# the stream's bytes, RUNS the number of runs). Needs Go (`go`) on the path
# and yaml.v3 in GOPATH (Debian's golang-gopkg-yaml.v3-dev puts it under
# /usr/share/gocode).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-release}
bin=$build/bin/yaml-process
runs=${RUNS:-20}
size=${SIZE:-4000000}
[ -x "$bin" ] || { echo "no $bin: build the yaml-process target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
GO111MODULE=off GOPATH=${GOPATH:-/usr/share/gocode} GOCACHE=${GOCACHE:-$work/gocache} \
  go build -o "$work/yaml-roundtrip-go" bench/peers/yaml_roundtrip/main.go
peer=$work/yaml-roundtrip-go
doc=$work/doc.yaml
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

# "peak-KB cpu-ms" of one run: the processor time of all threads counts, so
# a busy machine, which stretches the elapsed times, leaves it about alone.
peak_cpu() { /usr/bin/time -f '%M %U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%s %.0f\n", $1, ($2 + $3) * 1000}'; }

bytes=$(stat -c %s "$doc")
printf '%s bytes, %s runs each\n' "$bytes" "$runs"
printf '%-30s %9s %10s %10s %7s %9s %7s\n' program "first ms" "median ms" "fastest ms" "CPU ms" "peak KB" "B/byte"
ours=("$bin" "$doc") theirs=("$peer" "$doc") freed=("$bin" --free "$doc")
"${ours[@]}" >"$work/ours.yaml"
"${theirs[@]}" >"$work/theirs.yaml"
# The stream ends in "---" and so in an empty document, which Go writes as
# an empty line (read back, no document at all) and yaml-process as "null";
# apart from that last line the outputs must be the same bytes.
if cmp -s "$work/ours.yaml" "$work/theirs.yaml"; then
  echo "(outputs identical)"
elif cmp -s <(head -n -1 "$work/ours.yaml") <(head -n -1 "$work/theirs.yaml") &&
  [ "$(tail -n 1 "$work/ours.yaml")" = null ] && [ -z "$(tail -n 1 "$work/theirs.yaml")" ]; then
  echo "(outputs identical but for the empty last document: null here, an empty line from Go)"
else
  echo "(outputs differ:)"
  diff "$work/ours.yaml" "$work/theirs.yaml" | head -20 || true
fi
# Our first run comes before Go's, so neither profits from the other's
# page-cache or allocator warm-up.
read -r of om ofast < <(times_ms "${ours[@]}")
read -r tf tm tfast < <(times_ms "${theirs[@]}")
read -r ff fm ffast < <(times_ms "${freed[@]}")
read -r ok oc < <(peak_cpu "${ours[@]}")
read -r tk tc < <(peak_cpu "${theirs[@]}")
read -r fk fc < <(peak_cpu "${freed[@]}")
for row in "yaml-process|$of|$om|$ofast|$oc|$ok" "yaml-process --free|$ff|$fm|$ffast|$fc|$fk" \
  "go yaml.v3 (yaml.Node)|$tf|$tm|$tfast|$tc|$tk"; do
  IFS='|' read -r name f m fast cpu kb <<<"$row"
  printf '%-30s %9s %10s %10s %7s %9s %7.2f\n' "$name" "$f" "$m" "$fast" "$cpu" "$kb" "$(awk -v kb="$kb" -v b="$bytes" 'BEGIN {print kb * 1024 / b}')"
done
awk -v of="$of" -v tf="$tf" -v om="$om" -v tm="$tm" -v ff="$ff" -v fm="$fm" -v oc="$oc" -v tc="$tc" \
  'BEGIN {printf "speed-up over Go: first %.2fx, median %.2fx (with --free %.2fx, %.2fx), CPU %.2fx\n", tf / of, tm / om, tf / ff, tm / fm, tc / (oc > 0 ? oc : 1)}'
