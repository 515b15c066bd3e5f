#!/usr/bin/env python3
"""Writes many small native trials for benchmarks: one JSON array, JSON Lines or CSV.

Each trial is what a team's own harness writes: a task id, a configuration,
model and provider, a cost with many decimals, whether it passed and a duration;
one in four also a provider and a prompt token count, one in twenty carries an error category and message, one
in ten a small metadata object, one in twenty-five two steps. The JSON array
holds one trial object per line ("[\\n{...},\\n{...}\\n]"), JSON Lines one
object per line, CSV the same fields under a header row (no metadata and no
steps: CSV has neither).

The output depends only on the seed, the format and the number of trials, so
that runs compare.

    gen_native_trials.py OUTPUT --trials 1000000 [--format jsonl|json|csv] [--seed 7]
"""

import argparse
import json
import random

MODELS = [
    ("gpt-4o", "openai"),
    ("gpt-4o-mini", "openai"),
    ("claude-3-5-sonnet", "anthropic"),
    ("claude-3-5-haiku", "anthropic"),
    ("gemini-1.5-pro", "google"),
]
PROMPT_VERSIONS = ["v1", "v2", "v3"]
CATEGORIES = ["timeout", "rate_limit", "format"]


def trial(rng, number, tasks):
    model, provider = rng.choice(MODELS)
    version = rng.choice(PROMPT_VERSIONS)
    record = {
        "taskId": f"t{rng.randrange(tasks):06d}",
        "configId": f"{model}-{version}",
        "model": model,
        "costUsd": round(rng.uniform(0.00005, 0.02), 6),
        "passed": rng.random() < 0.7,
        "durationMs": rng.randint(150, 9000),
    }
    if number % 4 == 0:
        record["provider"] = provider
        record["promptTokens"] = rng.randint(50, 4000)
    if number % 20 == 7:
        record["passed"] = False
        record["errorCategory"] = rng.choice(CATEGORIES)
        record["errorMessage"] = "upstream said \"no\" after 30 s"
    if number % 10 == 3:
        record["metadata"] = {"run": rng.randint(1, 9), "tags": ["nightly", "ü"]}
    if number % 25 == 11:
        record["steps"] = [
            {"step": "plan", "model": model, "costUsd": round(rng.uniform(0.0001, 0.01), 8),
             "promptTokens": rng.randint(10, 900)},
            {"step": "answer", "model": model, "costUsd": round(rng.uniform(0.0001, 0.01), 8),
             "passed": record["passed"]},
        ]
    return record


CSV_COLUMNS = ["task_id", "config_id", "model", "provider", "cost_usd", "passed", "duration_ms",
               "prompt_tokens"]
CSV_KEYS = ["taskId", "configId", "model", "provider", "costUsd", "passed", "durationMs", "promptTokens"]


def csv_row(record):
    cells = []
    for key in CSV_KEYS:
        value = record.get(key, "")
        cells.append(("true" if value else "false") if isinstance(value, bool) else str(value))
    return ",".join(cells)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--trials", type=int, required=True)
    parser.add_argument("--format", choices=["jsonl", "json", "csv"], default="jsonl")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    tasks = max(1, args.trials // 20)
    with open(args.output, "w", encoding="utf-8", newline="\n") as out:
        if args.format == "csv":
            out.write(",".join(CSV_COLUMNS) + "\n")
        elif args.format == "json":
            out.write("[\n")
        for number in range(args.trials):
            record = trial(rng, number, tasks)
            if args.format == "csv":
                out.write(csv_row(record) + "\n")
                continue
            text = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
            if args.format == "json":
                out.write(text + (",\n" if number + 1 < args.trials else "\n"))
            else:
                out.write(text + "\n")
        if args.format == "json":
            out.write("]\n")


if __name__ == "__main__":
    main()
