#!/usr/bin/env python3
"""Cost per trial of `EarlyStopMonitor.add` from Python over a long run.

A notebook or an evaluation loop feeds every finished trial to the monitor, so a call must not
get dearer as the run grows: the monitor works on its own state in place and the Python layer
copies nothing per call beyond the one trial. This feeds 100,000 candidate trials, each on a new
task, against reference configurations that all hold every task, and compares the time per call
over the first and the last 10,000 trials. A ratio near 1 means constant cost per trial; the
target is at most 2.

    PYTHONPATH=build/test python3 bench/early_stop_monitor_bench.py [trials] [configurations]
"""

import random
import sys
import time

import korvex


def main():
    trial_count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    config_count = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    window = min(10_000, trial_count // 2)
    if trial_count < 2 or config_count < 1:
        print("usage: early_stop_monitor_bench.py [trials >= 2] [configurations >= 1]",
              file=sys.stderr)
        return 2

    # Same pass rate on both sides, so that the discordant counts wander and the Bayes factors
    # are recomputed throughout the run.
    rng = random.Random(42)
    reference = [korvex.EvalTrial(f"ref{c}", f"ref{c}", "m", 0.01 * (c + 1), rng.random() < 0.7,
                                  task_id=f"task-{t}")
                 for c in range(config_count) for t in range(trial_count)]
    candidate = [korvex.EvalTrial("candidate", "candidate", "m", 0.05, rng.random() < 0.7,
                                  task_id=f"task-{t}") for t in range(trial_count)]
    # A threshold out of reach keeps the monitor collecting, so every trial is evaluated.
    monitor = korvex.EarlyStopMonitor(reference, baseline_config_id="ref0", alpha=1e-12)
    del reference

    first = last = 0.0
    clock = time.perf_counter
    decision = None
    for i, trial in enumerate(candidate):
        start = clock()
        decision = monitor.add(trial)
        elapsed = clock() - start
        if i < window:
            first += elapsed
        if i >= trial_count - window:
            last += elapsed

    first_us = first / window * 1e6
    last_us = last / window * 1e6
    print(f"EarlyStopMonitor.add: {trial_count} trials, {config_count} reference configurations")
    print(f"  first {window} calls: {first_us:.2f} us per trial")
    print(f"  last {window} calls:  {last_us:.2f} us per trial")
    print(f"  ratio last/first: {last_us / first_us:.2f} (target <= 2)")
    print(f"  final action: {decision.action}, candidate trials {decision.candidate_trials}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
