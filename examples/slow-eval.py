"""Stands in for an evaluation run: appends one trial line to a JSON Lines results file at a
time, slowly, the way a real evaluation writes results as its tasks finish.

    python3 examples/slow-eval.py RESULTS [--tasks N] [--delay SECONDS]

The candidate configuration passes three tasks in five, well below an 85% bar.
"""

import argparse
import json
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--tasks", type=int, default=200)
    parser.add_argument("--delay", type=float, default=0.05)
    args = parser.parse_args()

    with open(args.results, "w", encoding="utf-8") as results:
        for task in range(args.tasks):
            time.sleep(args.delay)
            trial = {
                "configId": "gpt-4o-mini@v3",
                "model": "gpt-4o-mini",
                "provider": "openai",
                "taskId": f"ticket-{task:03d}",
                "costUsd": 0.0012,
                "passed": task % 5 in (0, 2, 4),
                "durationMs": 900 + task % 7 * 40,
            }
            results.write(json.dumps(trial) + "\n")
            results.flush()


if __name__ == "__main__":
    main()
