#!/usr/bin/env python3
"""Times `korvex analyze` on large promptfoo-style exports against its peers, alternating.

For each export shape and size (generated once into $TMPDIR by
gen_promptfoo_export.py: "large" results of about 6 kB, "small" ones of about
1.2 kB, five times as many per megabyte) the commands below run in turn, round after round (A B C ... A B C ...), each
as a whole process the way a user runs it, with its output thrown away:

  analyze     the `korvex` command (the module's entry point in a fresh
              interpreter): `korvex analyze FILE --json`
  python-api  korvex.load_trials([FILE]) then ParetoOptimizer(trials).compute()
  python      bench/analyze_in_python.py: json.load, grouping, Wilson bound,
              percentiles
  orjson      the same script reading with orjson (only when it is installed)
  simdjson    bench_simdjson_parse: the file parsed into simdjson's document
              and nothing else, the parse-only limit
  before      `korvex analyze FILE --json` with the module of --before DIR
              (an earlier build), to compare a change with what it changes

Before every run a memory-hungry Python process fills and frees --hog-mb of
memory: the normal state of a CI runner or a laptop, where fresh memory has
recently been used by another process. Figures come from the kernel's
accounting of each finished child (wall clock, user and system time, peak
resident memory); a ratio is taken within a round and the median over the
rounds is reported, so that a drifting machine speed cancels out.

    bench/import_bench.py [--build DIR] [--shapes small,large] [--sizes 10,100,1000]
                          [--runs 5] [--hog-mb 1024] [--commands analyze,python-api,simdjson]
                          [--before DIR]

With --native, the system's own trials instead (gen_native_trials.py: about
150 bytes a trial, one object per line), as one JSON array, as JSON Lines
and as CSV, at --trials thousands of trials each, against their peers:

  analyze         `korvex analyze FILE --json`
  before          the same with the module of --before DIR (an earlier
                  build), for the memory goal
  python-decode   json.loads of every line (JSON Lines), json.load (JSON),
                  nothing else
  simdjson        bench_simdjson_parse: parse (JSON), parse_many (JSON Lines)
  split           bench_read_split: the CSV file read and split into lines
                  and cells, nothing else

then the commands on one JSON Lines file of --command-trials thousands:
analyze, gate, ci, prune-suite and watch (no command: reads the file as it
is), each as a user runs it.

    bench/import_bench.py --native [--formats jsonl,json,csv] [--trials 100,1000,5000]
                          [--command-trials 200] [--before DIR] [--runs 5]

The build directory (default build/bench) is configured with the benchmarks
on and gets the module, bench_simdjson_parse and bench_read_split.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ANALYZE = "import sys, korvex; sys.argv[0] = 'korvex'; sys.exit(korvex.main())"
PYTHON_API = ("import sys, korvex; trials = korvex.load_trials([sys.argv[1]]); "
              "print(len(korvex.ParetoOptimizer(trials).compute().frontier))")
HOG = "import sys; block = b'\\1' * (int(sys.argv[1]) << 20); del block"


def build(directory):
    subprocess.run(["cmake", "-S", ROOT, "-B", directory, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DKORVEX_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    jobs = str(min(4, os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", directory, "--target", "korvex", "bench_simdjson_parse",
                    "bench_read_split", "-j", jobs], check=True, stdout=subprocess.DEVNULL)


def export_of(shape, size_mb):
    path = os.path.join(tempfile.gettempdir(), f"korvex-bench-promptfoo-{shape}-{size_mb}mb.json")
    if not os.path.exists(path):
        print(f"generating {path} ...", file=sys.stderr, flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_promptfoo_export.py"), path + ".part",
                        "--size-mb", str(size_mb), "--shape", shape], check=True)
        os.replace(path + ".part", path)
    return path


def has_orjson():
    return subprocess.run([sys.executable, "-c", "import orjson"], stderr=subprocess.DEVNULL).returncode == 0


def commands(build_dir, path, chosen, before):
    python = sys.executable
    listed = [
        ("analyze", [python, "-c", ANALYZE, "analyze", path, "--json"]),
        ("python-api", [python, "-c", PYTHON_API, path]),
        ("python", [python, os.path.join(ROOT, "bench", "analyze_in_python.py"), path]),
    ]
    if has_orjson():
        listed.append(("orjson", [python, os.path.join(ROOT, "bench", "analyze_in_python.py"), "--orjson", path]))
    listed.append(("simdjson", [os.path.join(build_dir, "bench_simdjson_parse"), path]))
    if before:
        listed.append(("before", [python, "-c", ANALYZE, "analyze", path, "--json"]))
    return [(name, argv) for name, argv in listed if chosen is None or name in chosen]


def run_once(argv, environment, allowed_codes=(0,)):
    """Wall, user and system seconds and peak resident bytes of one finished process."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if child.returncode not in allowed_codes:
        raise SystemExit(f"{argv[0]} ... exited with {child.returncode}: {error.strip()}")
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "peak": usage.ru_maxrss * 1024}


def measure(named_commands, runs, hog_mb, environment, environments=None, allowed_codes=None):
    """Every command once per round, each after the memory hog; a warm-up round first."""
    figures = {name: [] for name, _ in named_commands}
    for round_number in range(runs + 1):
        for name, argv in named_commands:
            if hog_mb > 0:
                subprocess.run([sys.executable, "-c", HOG, str(hog_mb)], check=True)
            figure = run_once(argv, (environments or {}).get(name, environment),
                              (allowed_codes or {}).get(name, (0,)))
            if round_number > 0:
                figures[name].append(figure)
    return figures


def median_of(figures, key):
    return statistics.median(f[key] for f in figures)


def median_ratio(figures, a, b, key="wall"):
    return statistics.median(x[key] / y[key] for x, y in zip(figures[a], figures[b]))


def print_size_table(shape, path, figures):
    file_bytes = os.path.getsize(path)
    print(f"\n{file_bytes / 1e6:.1f} MB export, {shape} results ({path}), medians of {len(figures['analyze'])} alternating rounds")
    print(f"{'command':<11} {'wall s':>7} {'user s':>7} {'sys s':>7} {'peak MiB':>9} {'peak/file':>9} "
          f"{'/simdjson':>9} {'/analyze':>9}")
    for name, runs in figures.items():
        print(f"{name:<11} {median_of(runs, 'wall'):7.3f} {median_of(runs, 'user'):7.3f} "
              f"{median_of(runs, 'sys'):7.3f} {median_of(runs, 'peak') / 2**20:9.1f} "
              f"{median_of(runs, 'peak') / file_bytes:9.2f} {median_ratio(figures, name, 'simdjson'):9.2f} "
              f"{median_ratio(figures, name, 'analyze'):9.2f}")


def verdict(ok):
    return "ok" if ok else "MISSED"


def print_goals(results):
    print("\ngoals (ratios are medians of per-round ratios)")
    for (shape, size_mb), (path, figures) in results.items():
        file_bytes = os.path.getsize(path)
        label = f"{shape:>5} {size_mb:>5} MB"
        to_parse = median_ratio(figures, "analyze", "simdjson")
        memory = median_of(figures["analyze"], "peak") / file_bytes
        # The time and memory goals hold from 100 MB: below, the interpreter's start and its own
        # memory are a large share of the whole.
        large_enough = size_mb >= 100
        print(f"{label}  analyze / simdjson parse  {to_parse:5.2f}  (at most 1.4)   "
              f"{verdict(to_parse <= 1.4) if large_enough else '-'}")
        if "orjson" in figures:
            speedup = median_ratio(figures, "orjson", "analyze")
            print(f"{label}  orjson script / analyze   {speedup:5.2f}  (at least 4)   {verdict(speedup >= 4)}")
        print(f"{label}  analyze peak / file size  {memory:5.2f}  (at most 1.5)   "
              f"{verdict(memory <= 1.5) if large_enough else '-'}")
        if "python-api" in figures:
            api = median_ratio(figures, "python-api", "analyze")
            print(f"{label}  python-api / analyze      {api:5.2f}  (at most 1.15)  {verdict(api <= 1.15)}")
        if "before" in figures:
            print_before_ratios(label, figures)
    shapes = sorted({shape for shape, _ in results})
    for shape in shapes:
        sizes = sorted(size for s, size in results if s == shape)
        if len(sizes) < 2:
            continue
        print(f"\ngrowth of analyze with the {shape}-results export (per MB of file)")
        per_mb = {}
        for size_mb in sizes:
            path, figures = results[(shape, size_mb)]
            megabytes = os.path.getsize(path) / 1e6
            per_mb[size_mb] = (median_of(figures["analyze"], "wall") / megabytes * 1000,
                               median_of(figures["analyze"], "peak") / 2**20 / megabytes)
            print(f"{size_mb:>5} MB  {per_mb[size_mb][0]:6.2f} ms/MB  {per_mb[size_mb][1]:5.2f} MiB/MB")
        if 100 in per_mb and 1000 in per_mb:
            time_change = per_mb[1000][0] / per_mb[100][0]
            memory_change = per_mb[1000][1] / per_mb[100][1]
            linear = 0.8 <= time_change <= 1.2 and 0.8 <= memory_change <= 1.2
            print(f"1 GB against 100 MB per MB: time {time_change:4.2f}, memory {memory_change:4.2f}  "
                  f"(each within 20%)  {verdict(linear)}")


def print_before_ratios(label, figures):
    """analyze against the earlier module: wall time, user time, system time and peak memory."""
    ratios = "  ".join(f"{key} {median_ratio(figures, 'analyze', 'before', key):5.2f}"
                       for key in ("wall", "user", "sys", "peak"))
    print(f"{label}  analyze / before          {ratios}")


# ---- Native trials: JSON, JSON Lines and CSV ----

PYTHON_DECODE = ("import json, sys\n"
                 "path = sys.argv[1]\n"
                 "if path.endswith('.jsonl'):\n"
                 "    for line in open(path, 'rb'):\n"
                 "        if line.strip(): json.loads(line)\n"
                 "else:\n"
                 "    json.load(open(path, 'rb'))\n")


def native_file(form, thousands):
    path = os.path.join(tempfile.gettempdir(), f"korvex-bench-native-{thousands}k.{form}")
    if not os.path.exists(path):
        print(f"generating {path} ...", file=sys.stderr, flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen_native_trials.py"), path + ".part",
                        "--trials", str(thousands * 1000), "--format", form], check=True)
        os.replace(path + ".part", path)
    return path


def korvex_argv(*arguments):
    return [sys.executable, "-c", ANALYZE, *arguments]


def native_commands(build_dir, form, path, before):
    listed = [("analyze", korvex_argv("analyze", path, "--json"))]
    if before:
        listed.append(("before", korvex_argv("analyze", path, "--json")))
    if form == "csv":
        listed.append(("split", [os.path.join(build_dir, "bench_read_split"), path]))
    else:
        listed.append(("python-decode", [sys.executable, "-c", PYTHON_DECODE, path]))
        simdjson = [os.path.join(build_dir, "bench_simdjson_parse")]
        listed.append(("simdjson", simdjson + (["--many", path] if form == "jsonl" else [path])))
    return listed


def print_native_table(title, path, figures, trials, peer):
    file_bytes = os.path.getsize(path)
    print(f"\n{title} ({file_bytes / 1e6:.1f} MB, {path}), medians of {len(figures['analyze'])} alternating rounds")
    print(f"{'command':<14} {'wall s':>7} {'user s':>7} {'sys s':>7} {'peak MiB':>9} {'B/trial':>8} "
          f"{'/' + peer if peer else '':>10} {'/analyze':>9}")
    for name, runs in figures.items():
        peer_ratio = f"{median_ratio(figures, name, peer):10.2f}" if peer else f"{'':>10}"
        print(f"{name:<14} {median_of(runs, 'wall'):7.3f} {median_of(runs, 'user'):7.3f} "
              f"{median_of(runs, 'sys'):7.3f} {median_of(runs, 'peak') / 2**20:9.1f} "
              f"{median_of(runs, 'peak') / trials:8.0f} {peer_ratio} {median_ratio(figures, name, 'analyze'):9.2f}")


def print_native_goals(results, command_figures):
    print("\ngoals (ratios are medians of per-round ratios; time goals from 1M trials)")
    for (form, thousands), (_, figures) in results.items():
        label = f"{form:>5} {thousands:>5}k"
        timed = thousands >= 1000
        if form == "csv":
            ratio = median_ratio(figures, "analyze", "split")
            print(f"{label}  analyze / read-and-split        {ratio:6.2f}  (at most 3)   "
                  f"{verdict(ratio <= 3) if timed else '-'}")
        else:
            ratio = median_ratio(figures, "analyze", "simdjson")
            print(f"{label}  analyze / simdjson parse        {ratio:6.2f}  (at most 3)   "
                  f"{verdict(ratio <= 3) if timed else '-'}")
            speedup = median_ratio(figures, "python-decode", "analyze")
            print(f"{label}  python decode / analyze         {speedup:6.2f}  (at least 5) "
                  f"{verdict(speedup >= 5) if timed else '-'}")
        if "before" in figures:
            memory = median_ratio(figures, "analyze", "before", "peak")
            goal = thousands == 1000 and form in ("jsonl", "csv")
            print(f"{label}  analyze peak / before's peak    {memory:6.2f}  (at most 0.5) "
                  f"{verdict(memory <= 0.5) if goal else '-'}")
            print_before_ratios(label, figures)
    if command_figures:
        for name in ("gate", "ci", "prune-suite"):
            time_ratio = median_ratio(command_figures, name, "analyze")
            memory_ratio = median_ratio(command_figures, name, "analyze", "peak")
            print(f"commands  {name:<11} / analyze  time {time_ratio:5.2f}  peak {memory_ratio:5.2f}  "
                  f"(each at most 1.2)  {verdict(time_ratio <= 1.2 and memory_ratio <= 1.2)}")
        watch = median_ratio(command_figures, "watch", "analyze")
        print(f"commands  watch       / analyze  time {watch:5.2f}  (at most 1.5)  {verdict(watch <= 1.5)}")


def native_main(args, build_dir, environment):
    before_environment = None
    if args.before:
        before_environment = dict(environment, PYTHONPATH=os.path.abspath(args.before))
    results = {}
    for thousands in (int(t) for t in args.trials.split(",")):
        for form in args.formats.split(","):
            path = native_file(form, thousands)
            # The earlier module only where the memory goal is judged and below.
            named = native_commands(build_dir, form, path, args.before if thousands <= 1000 else None)
            figures = measure(named, args.runs, args.hog_mb, environment, {"before": before_environment})
            results[(form, thousands)] = (path, figures)
            peer = "split" if form == "csv" else "simdjson"
            print_native_table(f"{thousands}k native trials as {form}", path, figures, thousands * 1000, peer)
            sys.stdout.flush()
    command_figures = None
    if args.command_trials > 0:
        path = native_file("jsonl", args.command_trials)
        config = "claude-3-5-sonnet-v1"
        named = [
            ("analyze", korvex_argv("analyze", path, "--json")),
            ("gate", korvex_argv("gate", path, "--config", config)),
            ("ci", korvex_argv("ci", path, "--config", config)),
            ("prune-suite", korvex_argv("prune-suite", path)),
            ("watch", korvex_argv("watch", path, "--max-spend", "1000000")),
        ]
        # The gate fails these trials (exit code 1) after doing all of its work.
        command_figures = measure(named, args.runs, args.hog_mb, environment,
                                  allowed_codes={"gate": (0, 1), "ci": (0, 1)})
        print_native_table(f"commands on {args.command_trials}k native trials as jsonl", path, command_figures,
                           args.command_trials * 1000, None)
    print_native_goals(results, command_figures)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--shapes", default="small,large", help="export shapes (small, large), comma-separated")
    parser.add_argument("--sizes", default="10,100,1000", help="export sizes in MB, comma-separated")
    parser.add_argument("--commands", help="only these commands, comma-separated (analyze and simdjson are "
                        "always needed for the goals)")
    parser.add_argument("--runs", type=int, default=5, help="counted rounds per size (one warm-up round more)")
    parser.add_argument("--hog-mb", type=int, default=1024, help="memory the hog fills before each run; 0: none")
    parser.add_argument("--no-build", action="store_true", help="use the build directory as it is")
    parser.add_argument("--native", action="store_true", help="native trials (JSON, JSON Lines, CSV) instead")
    parser.add_argument("--formats", default="jsonl,json,csv", help="with --native: jsonl, json, csv")
    parser.add_argument("--trials", default="100,1000,5000", help="with --native: thousands of trials")
    parser.add_argument("--command-trials", type=int, default=200,
                        help="with --native: thousands of trials for the commands' table; 0: none")
    parser.add_argument("--before", help="a build directory of an earlier module to compare analyze with")
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build)
    if not args.no_build:
        if not shutil.which("cmake"):
            raise SystemExit("cmake is needed to build the benchmark (or give --no-build)")
        build(build_dir)
    environment = {k: v for k, v in os.environ.items() if k not in ("KORVEX_PRICING_FILE", "FORCE_COLOR")}
    environment.update(PYTHONPATH=build_dir, NO_COLOR="1", TZ="UTC")

    if args.native:
        native_main(args, build_dir, environment)
        return

    chosen = None if args.commands is None else set(args.commands.split(",")) | {"analyze", "simdjson", "before"}
    before_environment = None
    if args.before:
        before_environment = dict(environment, PYTHONPATH=os.path.abspath(args.before))
    results = {}
    for shape in args.shapes.split(","):
        for size_mb in (int(s) for s in args.sizes.split(",")):
            path = export_of(shape, size_mb)
            named = commands(build_dir, path, chosen, args.before)
            figures = measure(named, args.runs, args.hog_mb, environment, {"before": before_environment})
            results[(shape, size_mb)] = (path, figures)
            print_size_table(shape, path, figures)
            sys.stdout.flush()
    print_goals(results)


if __name__ == "__main__":
    main()
