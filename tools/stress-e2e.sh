#!/usr/bin/env bash
# tools/stress-e2e.sh [RUNS] [PRESET]: runs each end-to-end test of the
# PRESET build (default ci) RUNS times (default 10) alone, then RUNS times
# again with every core kept busy by busy loops of this script's own, and
# prints each test's passes under both conditions and the load seen.
#   STRESS_TESTS    a regular expression of the tests' names (default: every e2e test)
#   STRESS_SUITE=1  instead, the whole suite (or the STRESS_TESTS of it) RUNS
#                   times over, with every core busy, as many tests at once as
#                   the preset says (as make test runs them) or STRESS_JOBS;
#                   each pass's result, failed tests and wall time
# e2e.package installs the package system-wide: it runs under
# flock /tmp/flammikorn-package.lock, as every other run of it should.
# The logs of failed runs land in build/stress-PRESET/.
set -euo pipefail
runs=${1:-10}
preset=${2:-ci}
cd "$(dirname "$0")/.."
logs=build/stress-$preset
rm -rf "$logs"
mkdir -p "$logs"

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT
trap 'exit 130' INT TERM HUP
start_busy() {
  for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
}

load() { cut -d' ' -f1 /proc/loadavg; }

if [ -n "${STRESS_SUITE:-}" ]; then
  filter=()
  if [ -n "${STRESS_TESTS:-}" ]; then filter=(-R "$STRESS_TESTS"); fi
  # A stuck test ends at its own limit, or at this one where it has none.
  ctest=(ctest --preset "$preset" ${STRESS_JOBS:+-j "$STRESS_JOBS"} --timeout 300 --output-on-failure)
  has_package=false
  if ctest --preset "$preset" -N -R '^e2e[.]package$' | grep -q 'Test *#' && [[ e2e.package =~ ${STRESS_TESTS:-.} ]]; then
    has_package=true
  fi
  start_busy
  passes=0
  times=()
  for run in $(seq "$runs"); do
    log="$logs/suite-$run.log"
    started=$(date +%s)
    at_start=$(load)
    ok=true
    "${ctest[@]}" "${filter[@]}" -E '^e2e[.]package$' >"$log" 2>&1 || ok=false
    if $has_package; then
      flock /tmp/flammikorn-package.lock "${ctest[@]}" -R '^e2e[.]package$' >>"$log" 2>&1 || ok=false
    fi
    seconds=$(( $(date +%s) - started ))
    times+=("$seconds")
    tests_run=$(sed -n 's/.*tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log" | awk '{n += $1} END {print n}')
    if $ok; then
      passes=$(( passes + 1 ))
      echo "stress-e2e: suite run $run passed, $tests_run tests, ${seconds} s (load $at_start at the start)"
      rm -f "$log"
    else
      # ctest lists the skipped tests the same way; they did not fail.
      failed=$(sed -En '/\(Skipped\)$/d; s/^[[:space:]]*[0-9]+ - ([^ ]+) \(.*/\1/p' "$log" | paste -sd' ')
      echo "stress-e2e: suite run $run FAILED, ${seconds} s (load $at_start at the start): ${failed:-see the log} in $log"
    fi
  done
  stop_busy
  sorted=$(printf '%s\n' "${times[@]}" | sort -n | paste -sd' ')
  echo
  echo "stress-e2e: $preset build, whole suite${STRESS_TESTS:+ ($STRESS_TESTS)}${STRESS_JOBS:+, $STRESS_JOBS at once}, $(nproc) cores each busy:" \
       "$passes of $runs passes; seconds per pass: $sorted"
  [ "$passes" = "$runs" ]
  exit
fi

mapfile -t tests < <(ctest --preset "$preset" -N -L e2e | sed -n 's/^ *Test *#[0-9]*: \(e2e\.[a-z_]*\)$/\1/p' |
                     grep -E "${STRESS_TESTS:-.}")
if [ ${#tests[@]} -eq 0 ]; then
  echo "stress-e2e: no end-to-end tests in the $preset build (cmake --preset $preset && cmake --build --preset $preset)" >&2
  exit 2
fi

declare -A passed
declare -A loads
for condition in idle loaded; do
  if [ "$condition" = loaded ]; then
    start_busy
  fi
  seen=()
  for test in "${tests[@]}"; do
    passed[$condition.$test]=0
    for run in $(seq "$runs"); do
      seen+=("$(load)")
      command=(ctest --preset "$preset" -R "^${test//./\\.}\$" --output-on-failure)
      if [ "$test" = e2e.package ]; then command=(flock /tmp/flammikorn-package.lock "${command[@]}"); fi
      log="$logs/$condition-$test-$run.log"
      if "${command[@]}" >"$log" 2>&1; then
        passed[$condition.$test]=$(( ${passed[$condition.$test]} + 1 ))
        rm -f "$log"
      else
        echo "stress-e2e: $test failed, $condition, run $run: $log"
      fi
    done
    echo "stress-e2e: $condition: $test passed ${passed[$condition.$test]} of $runs (load $(load))"
  done
  loads[$condition]=$(printf '%s\n' "${seen[@]}" | sort -n | sed -n '1p;$p' | paste -sd' ')
  stop_busy
done

echo
echo "stress-e2e: $preset build, $runs runs each, $(nproc) cores; busy loops: $(nproc) when loaded"
printf '%-20s %8s %8s\n' test idle loaded
for test in "${tests[@]}"; do
  printf '%-20s %8s %8s\n' "$test" "${passed[idle.$test]}/$runs" "${passed[loaded.$test]}/$runs"
done
read -r idle_low idle_high <<<"${loads[idle]}"
read -r loaded_low loaded_high <<<"${loads[loaded]}"
echo "load average (1 min) at the runs' starts: idle $idle_low to $idle_high, loaded $loaded_low to $loaded_high"
for test in "${tests[@]}"; do
  [ "${passed[idle.$test]}" = "$runs" ] && [ "${passed[loaded.$test]}" = "$runs" ] || exit 1
done
