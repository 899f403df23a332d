#!/usr/bin/env bash
# Builds the libFuzzer targets (the `fuzz` preset) and runs them.
#
#   fuzz/run.sh replay                 every input of every corpus, once
#   fuzz/run.sh fuzz SECONDS [TARGET…] fuzz each target for SECONDS, from its
#                                      corpus, two targets at a time
#
# Targets: vgm vgz gym wav ogg chips convert sound (all when none is named). The committed
# corpora in fuzz/corpus/ are only read: new inputs that the fuzzer finds go
# to build/fuzz/work/<target>/, and an input that crashes, hangs (-timeout=25)
# or runs out of memory to build/fuzz/artifacts/. Keep such an input as a
# regression seed: copy it into fuzz/corpus/<target>/ once the fault is fixed.
# Exits non-zero when any target fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
case "$mode" in
  replay) shift ;;
  fuzz) seconds="${2:?fuzz needs a number of seconds}"; shift 2 ;;
  *) echo "usage: fuzz/run.sh replay | fuzz SECONDS [TARGET...]" >&2; exit 2 ;;
esac
targets=("$@")
if (( ${#targets[@]} == 0 )); then targets=(vgm vgz gym wav ogg chips convert sound); fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

bin=build/fuzz/fuzz
logs=build/fuzz/logs
artifacts=build/fuzz/artifacts
mkdir -p "$logs" "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The timeout catches a hang, not a slow input: the slowest seed (300 frames
# of a log that hits the per-frame command cap on both channels,
# vgz/timeout-budget-at-absurd-tempo) takes 0.7 s under the sanitizers on a
# quiet machine and 6.4 s on one at a load of 9.
common=(-timeout=25 -rss_limit_mb=2048 -print_final_stats=1)

# Per-target options: the VGM dictionary; room for the chip programs to
# grow past a 512-byte register image from the start.
options_for() {
  case "$1" in
    vgm|vgz|convert) echo "-dict=fuzz/vgm.dict" ;;
    chips) echo "-max_len=2048" ;;
  esac
}

# One target; prints one line and, on failure, the end of its log.
run_one() {
  local target="$1" log="$logs/$1.log" status=0
  local extra; extra="$(options_for "$target")"
  if [[ "$mode" == replay ]]; then
    "$bin/${target}_fuzzer" "${common[@]}" $extra -runs=0 "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  else
    mkdir -p "build/fuzz/work/$target"
    "$bin/${target}_fuzzer" "${common[@]}" $extra -max_total_time="$seconds" \
      -artifact_prefix="$artifacts/$target-" \
      "build/fuzz/work/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  fi
  local runs; runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  if (( status == 0 )); then
    echo "fuzz $mode $target: ok, $runs runs"
  else
    echo "fuzz $mode $target: FAILED (exit $status), $runs runs; end of $log:"
    tail -n 40 "$log"
  fi
  return "$status"
}

failed=0
if [[ "$mode" == replay ]]; then
  for t in "${targets[@]}"; do run_one "$t" || failed=$((failed + 1)); done
else
  # Two at a time: the machine has two cores.
  for ((i = 0; i < ${#targets[@]}; i += 2)); do
    pids=()
    for t in "${targets[@]:i:2}"; do run_one "$t" & pids+=($!); done
    for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
  done
fi
echo "fuzz: $(( ${#targets[@]} - failed )) passed, $failed failed"
(( failed == 0 ))
