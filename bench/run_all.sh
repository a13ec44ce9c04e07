#!/usr/bin/env bash
# Prints the project's figures: the console's hot paths (Google Benchmark),
# the replay tool's animations, the whole-process figures of the SDL and
# terminal devices, the web page's, and those of network play (the relay
# with 1000 rooms, bytes of a round, key to the other player's picture).
set -euo pipefail
build=${1:-build/release}
here=$(dirname "$0")
"$build/bench/console_bench" --benchmark_min_time=0.2
python3 "$here/animation_figures.py" "$build"
"$build/bench/sixel_bench" --benchmark_min_time=0.2
python3 "$here/process_figures.py" "$build"
/usr/bin/python3 "$here/web_figures.py" build/web/flammikorn.html
/usr/bin/python3 "$here/web_phone_figures.py" build/web/site
/usr/bin/python3 "$here/net_figures.py" "$build"
