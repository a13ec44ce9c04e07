#!/usr/bin/env bash
# The project's figures, in one run: the console's hot paths and the sixel
# encoder (Google Benchmark), each key's sixel picture over a slow link, the replay tool's animations and long sessions,
# the whole-process figures of the window and the terminal beside dosbox and
# a bare ncurses program, the web page's first picture over http (and the
# page's other figures), network play, a key to the other player's picture
# for every pairing of terminal, window and page, the relay from 1,000 to 9,900
# rooms under the game's protocol, and a rejoin or a spectator catching up
# on a room 1,000 keys long. Each part adds its figures; at
# the end one table is printed and written as $BENCH_OUT/figures.json
# (default build/bench), for tools/compare-bench.py. A part that fails or
# runs out of time is said and the others go on.
set -uo pipefail
build=${1:-build/release}
page=${2:-build/web/flammikorn.html}
here=$(dirname "$0")
py=${PYTHON:-/usr/bin/python3}
export BENCH_OUT=${BENCH_OUT:-build/bench}
rm -rf "$BENCH_OUT/parts"
mkdir -p "$BENCH_OUT"

part() {
  local limit=$1
  shift
  timeout --kill-after=10 "$limit" "$@" || echo "bench: '$*' failed (status $?)" >&2
}

part 600 "$py" "$here/gbench_figures.py" "console hot paths" "$build/bench/console_bench" --benchmark_min_time=0.2
part 600 "$py" "$here/gbench_figures.py" "sixel encoder" "$build/bench/sixel_bench" --benchmark_min_time=0.2
part 600 "$py" "$here/slow_link_figures.py" "$build"
part 600 "$py" "$here/animation_figures.py" "$build"
part 1800 "$py" "$here/replay_figures.py" "$build"
part 1800 "$py" "$here/process_figures.py" "$build"
part 900 "$py" "$here/page_first_picture.py" "$page"
part 900 "$py" "$here/web_figures.py" "$page"
part 900 "$py" "$here/web_phone_figures.py" "$(dirname "$page")/site"
part 1800 "$py" "$here/net_figures.py" "$build"
part 5400 "$py" "$here/net_pairing_figures.py" "$build" "$page"
part 1200 "$py" "$here/relay_figures.py" "$build"
part 600 "$py" "$here/rejoin_figures.py" "$build"
"$py" "$here/report.py" "$BENCH_OUT"
