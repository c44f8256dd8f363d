#!/usr/bin/env bash
# Start-up cost of the built program beside kubectl: the median and fastest
# wall time of many runs, the CPU time per run (with perf) and the peak
# memory, for `veltrane version`, `veltrane --help`, `veltrane config`
# (a real command, over an empty configuration) and `kubectl version
# --client`, checked against the goals (under 5 ms, under a fifth of
# kubectl's time, under 10 MB), with /bin/true as the floor of the machine's
# process start, and the shared libraries the program loads. Uses the
# optimised build (scripts/bench builds build-release/; BUILD overrides the
# folder, RUNS the number of runs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-release}
bin=$build/bin/veltrane
runs=${RUNS:-100}
[ -x "$bin" ] || { echo "no $bin: run scripts/bench first" >&2; exit 1; }
# A fresh home, so that no configuration file of the user is read or written.
HOME=$(mktemp -d)
export HOME XDG_CONFIG_HOME=
trap 'rm -rf "$HOME"' EXIT


# "median fastest" in milliseconds over $runs runs, after two warm-up runs.
times_ms() {
  local times=() start end
  "$@" >/dev/null 2>&1 || true
  "$@" >/dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    # The shell's own clock in microseconds: nothing else runs inside the
    # measured interval.
    start=${EPOCHREALTIME/[.,]/}
    "$@" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/[.,]/}
    times+=($((10#$end - 10#$start)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{a[NR] = $1} END {printf "%.2f %.2f\n", a[int((NR + 1) / 2)] / 1000, a[1] / 1000}'
}

# Task clock in milliseconds per run, over $runs runs: on a busy machine the
# wall time includes waiting for a processor, this does not.
cpu_ms() {
  if command -v perf >/dev/null 2>&1; then
    perf stat -x, -e task-clock -r "$runs" "$@" 2>&1 >/dev/null |
      awk -F, '$3 == "task-clock" {printf "%.2f\n", $1; found = 1} END {if (!found) print "-"}'
  else
    echo "-"
  fi
}

# The largest peak resident size in KB of five runs: how much of the
# program's file the kernel maps on a fault depends on what is cached, so
# single runs differ by a few hundred KB.
peak_kb() {
  if [ -x /usr/bin/time ]; then
    for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | sort -n | tail -1
  else
    echo "-"
  fi
}

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 5 "$bin version" "$bin --help" "kubectl version --client"
fi

commands=("$bin version" "$bin --help" "$bin config")
if command -v kubectl >/dev/null 2>&1; then commands+=("kubectl version --client"); fi
# The machine's floor: starting a program that does nothing.
commands+=("/bin/true")
declare -A median fastest cpu peak
for cmd in "${commands[@]}"; do
  # shellcheck disable=SC2086
  read -r m f < <(times_ms $cmd)
  median[$cmd]=$m fastest[$cmd]=$f
  # shellcheck disable=SC2086
  cpu[$cmd]=$(cpu_ms $cmd)
  # shellcheck disable=SC2086
  peak[$cmd]=$(peak_kb $cmd)
done

printf '%s runs each, %s\n' "$runs" "$bin"
# Each shared library is a file to map and symbols to bind at every start,
# so the ones the loader brings in are listed.
if command -v ldd >/dev/null 2>&1; then
  printf 'loads: %s\n' "$(ldd "$bin" | awk '$1 !~ /^(linux-vdso|\/)/ {print $1}' | tr '\n' ' ')"
fi
printf '%-26s %10s %10s %10s %12s\n' command "median ms" "fastest ms" "cpu ms" "peak KB"
for cmd in "${commands[@]}"; do
  printf '%-26s %10s %10s %10s %12s\n' "${cmd#"$build"/bin/}" "${median[$cmd]}" "${fastest[$cmd]}" "${cpu[$cmd]}" \
    "${peak[$cmd]}"
done

kubectl_ms=${median["kubectl version --client"]:-}
for cmd in "$bin version" "$bin --help"; do
  verdict=$(awk -v ms="${median[$cmd]}" -v kb="${peak[$cmd]}" -v k="$kubectl_ms" 'BEGIN {
    out = (ms < 5) ? "under 5 ms" : "OVER 5 ms"
    if (k != "") out = out sprintf(", %.1f%% of kubectl", 100 * ms / k) ((ms < k / 5) ? "" : " (OVER a fifth)")
    if (kb != "-") out = out ((kb < 10240) ? ", under 10 MB" : ", OVER 10 MB")
    print out
  }')
  printf '%-26s %s\n' "${cmd#"$build"/bin/}" "$verdict"
done
