#!/usr/bin/env python3
"""What a user would write instead of `korvex analyze`: the peer of the import benchmark.

Loads a promptfoo-style results export with json.load (or orjson with
--orjson), groups the results by provider and prompt, and prints per group
the success rate with its Wilson lower bound, the cost per success and the
duration percentiles, as JSON.

    analyze_in_python.py [--orjson] EXPORT
"""

import json
import math
import sys


def load(path, use_orjson):
    if use_orjson:
        import orjson

        with open(path, "rb") as handle:
            return orjson.loads(handle.read())
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def results_of(document):
    results = document.get("results")
    if isinstance(results, dict):
        results = results.get("results")
    return results if isinstance(results, list) else []


def wilson_lower(passed, total, z=1.959963984540054):
    if total == 0:
        return 0.0
    p = passed / total
    denominator = 1 + z * z / total
    centre = p + z * z / (2 * total)
    margin = z * math.sqrt(p * (1 - p) / total + z * z / (4 * total * total))
    return (centre - margin) / denominator


def percentile(sorted_values, q):
    if not sorted_values:
        return None
    rank = (len(sorted_values) - 1) * q
    low = math.floor(rank)
    high = math.ceil(rank)
    return sorted_values[low] + (sorted_values[high] - sorted_values[low]) * (rank - low)


def main():
    args = sys.argv[1:]
    use_orjson = "--orjson" in args
    paths = [a for a in args if a != "--orjson"]
    if len(paths) != 1:
        raise SystemExit("usage: analyze_in_python.py [--orjson] EXPORT")
    groups = {}
    for result in results_of(load(paths[0], use_orjson)):
        provider = result.get("provider") or {}
        provider_id = provider if isinstance(provider, str) else provider.get("id") or provider.get("label")
        prompt = result.get("prompt") or {}
        label = prompt.get("label") or prompt.get("id") if isinstance(prompt, dict) else None
        key = f"{provider_id}@{label}" if label else provider_id
        group = groups.setdefault(key, {"total": 0, "passed": 0, "cost": 0.0, "durations": []})
        group["total"] += 1
        group["passed"] += 1 if result.get("success") else 0
        group["cost"] += float(result.get("cost") or 0)
        if isinstance(result.get("latencyMs"), (int, float)):
            group["durations"].append(result["latencyMs"])
    report = []
    for key, group in sorted(groups.items()):
        durations = sorted(group["durations"])
        report.append({
            "configId": key,
            "totalTrials": group["total"],
            "successRate": group["passed"] / group["total"],
            "successRateWilsonLower": round(wilson_lower(group["passed"], group["total"]), 4),
            "costPerSuccessfulTaskUsd": group["cost"] / group["passed"] if group["passed"] else None,
            "p50DurationMs": percentile(durations, 0.5),
            "p95DurationMs": percentile(durations, 0.95),
        })
    json.dump(report, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
