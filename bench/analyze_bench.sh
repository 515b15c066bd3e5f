#!/usr/bin/env bash
# Times `korvex analyze` on the 100 MB promptfoo-style export against loading
# the same file alone (bench_load_bench) and against CPython's json.load, all
# in one run, and prints the two ratios with their targets:
#   analyze / load      at most 1.5 (the engines and the report are not the bottleneck)
#   json.load / analyze at least 3
#
# Usage: bench/analyze_bench.sh [BUILD_DIR] [REPEATS]
# BUILD_DIR (default build/bench) is configured with the benchmarks on and
# gets the module and bench_load_bench. The export is generated once and shared
# with bench/load_bench.sh.
# Each figure is the fastest of REPEATS runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/bench}
repeats=${2:-3}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_BENCH=ON >/dev/null
cmake --build "$build" --target korvex bench_load_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

data="${TMPDIR:-/tmp}/korvex-bench-promptfoo-100mb.json"
if [ ! -f "$data" ]; then
  python3 bench/gen_promptfoo_export.py "$data" --size-mb 100
fi

load_seconds=$("$build/bench_load_bench" "$data" "$repeats" | sed -n 's/^load_seconds=//p')

# The command line runs inside the interpreter that imported the module, as
# the installed `korvex` script does; interpreter start-up is not counted.
# The report goes to /dev/null, so the write costs are counted but not a terminal.
read -r analyze_seconds json_load_seconds < <(
  env -u KORVEX_PRICING_FILE NO_COLOR=1 TZ=UTC PYTHONPATH="$root/$build" \
    python3 - "$data" "$repeats" <<'PY'
import json, os, sys, time
import korvex

path, repeats = sys.argv[1], int(sys.argv[2])
devnull = os.open(os.devnull, os.O_WRONLY)
saved = os.dup(1)

def fastest(run):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best

def analyze():
    os.dup2(devnull, 1)
    try:
        code = korvex.run_cli(["korvex", "analyze", path])
    finally:
        os.dup2(saved, 1)
    if code != 0:
        raise SystemExit(f"korvex analyze exited with {code}")

def json_load():
    with open(path, encoding="utf-8") as handle:
        json.load(handle)

print(f"{fastest(analyze):.6f} {fastest(json_load):.6f}")
PY
)

python3 - "$data" "$load_seconds" "$analyze_seconds" "$json_load_seconds" <<'PY'
import os, sys
path, load, analyze, json_load = sys.argv[1], *map(float, sys.argv[2:])
print(f"file:               {path} ({os.path.getsize(path) / 1e6:.1f} MB)")
print(f"load alone:         {load:.3f} s")
print(f"korvex analyze:     {analyze:.3f} s")
print(f"CPython json.load:  {json_load:.3f} s")
ratio = analyze / load
speedup = json_load / analyze
print(f"analyze / load:     {ratio:.2f}  (target <= 1.5: {'ok' if ratio <= 1.5 else 'MISSED'})")
print(f"json.load / analyze: {speedup:.2f}  (target >= 3: {'ok' if speedup >= 3 else 'MISSED'})")
PY
