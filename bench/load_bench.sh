#!/bin/sh
# Loads a promptfoo-style export through load_eval_files and compares it, in
# one run, with CPython merely parsing the same file with json.load; reports
# the time ratio and the peak memory as a multiple of the file size.
#
# Usage: bench/load_bench.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build configured with -DKORVEX_BENCH=ON (default: build/bench)
#   SIZE_MB    size of the generated export (default: 100)
# The export is generated once into ${TMPDIR:-/tmp} and reused.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/bench"}
size=${2:-100}
data="${TMPDIR:-/tmp}/korvex-bench-promptfoo-${size}mb.json"
bench="$build/bench_load_bench"
repeats=3

if [ ! -x "$bench" ]; then
  echo "missing $bench: configure with -DKORVEX_BENCH=ON and build target bench_load_bench" >&2
  exit 2
fi
if [ ! -f "$data" ]; then
  python3 "$root/bench/gen_promptfoo_export.py" "$data" --size-mb "$size"
fi

korvex_out=$("$bench" "$data" "$repeats")
python_seconds=$(python3 - "$data" "$repeats" <<'PY'
import json, sys, time
path, repeats = sys.argv[1], int(sys.argv[2])
best = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    with open(path, "rb") as f:
        document = json.load(f)
    best = min(best, time.perf_counter() - start)
    del document
print(f"{best:.6f}")
PY
)

value() { printf '%s\n' "$korvex_out" | sed -n "s/^$1=//p"; }
file_bytes=$(value file_bytes)
load_seconds=$(value load_seconds)
peak_bytes=$(value peak_rss_bytes)
trials=$(value trials)

awk -v fb="$file_bytes" -v ks="$load_seconds" -v ps="$python_seconds" -v pk="$peak_bytes" \
    -v tr="$trials" 'BEGIN {
  printf "file: %.1f MB, %d trials\n", fb / 1e6, tr
  printf "load_eval_files: %.3f s (best of runs)\n", ks
  printf "python json.load: %.3f s (best of runs)\n", ps
  printf "speed-up over json.load: %.2fx (target >= 3)\n", ps / ks
  printf "peak memory: %.1f MB = %.2fx the file size (target <= 3)\n", pk / 1e6, pk / fb
}'
