#!/usr/bin/env bash
# Start-up cost of the built program beside kubectl: the median wall time of
# many runs and the peak memory of one, for `veltrane version`,
# `veltrane --help` and `kubectl version --client`. Uses the optimised build
# (scripts/bench builds build-release/; BUILD overrides the folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-release}
bin=$build/bin/veltrane
runs=${RUNS:-50}
[ -x "$bin" ] || { echo "no $bin: run scripts/bench first" >&2; exit 1; }
export HOME=$(mktemp -d) XDG_CONFIG_HOME=
trap 'rm -rf "$HOME"' EXIT

median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 5 "$bin version" "$bin --help" "kubectl version --client"
fi
printf '%-28s %12s %14s\n' command "median ms" "peak memory KB"
for cmd in "$bin version" "$bin --help" "kubectl version --client"; do
  # shellcheck disable=SC2086
  printf '%-28s %12s %14s\n' "${cmd#"$build"/bin/}" "$(median_ms $cmd)" "$(peak_kb $cmd)"
done
