#!/usr/bin/env python3
"""How many of N simultaneous `korvex baseline save` runs land on one bare origin.

Every round starts N saves at the same moment, each in its own clone (a CI job each) or, with
--shared, all in one clone (jobs sharing a checkout, each saving its own suite). A save lands
when it exits 0 and its record is on the origin's baselines branch afterwards. Prints, per
round, how many landed and the slowest save's wall time, then the totals.

    PYTHONPATH=build/test python3 bench/concurrent_saves.py --saves 16 --rounds 5
    PYTHONPATH=build/test python3 bench/concurrent_saves.py --saves 8 --shared
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import korvex

SAVE = "import sys, korvex; sys.exit(korvex.main())"


def environment(root):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("GIT_", "GITHUB_", "CI_", "BUILDKITE_"))
           and name not in ("CI", "FORCE_COLOR")}
    module_dir = str(Path(korvex.__file__).resolve().parent)
    env.update(
        PYTHONPATH=os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")])),
        HOME=str(root), XDG_CONFIG_HOME=str(root / ".config"), GIT_CONFIG_NOSYSTEM="1",
        GIT_AUTHOR_NAME="Bench", GIT_AUTHOR_EMAIL="bench@example.com",
        GIT_COMMITTER_NAME="Bench", GIT_COMMITTER_EMAIL="bench@example.com",
        NO_COLOR="1", TZ="UTC", TMPDIR=str(root))
    return env


def git(env, cwd, *args):
    return subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True,
                          text=True).stdout.strip()


def results_text(index):
    trials = [{"taskId": f"t{task}", "configId": f"c{index}", "model": "m", "provider": "p",
               "costUsd": 0.01, "passed": task % 2 == 0} for task in range(20)]
    return json.dumps(trials)


def prepare(root, env, saves, shared):
    origin = root / "origin.git"
    git(env, root, "init", "--quiet", "--bare", "-b", "main", str(origin))
    seed = root / "seed"
    git(env, root, "clone", "--quiet", str(origin), str(seed))
    git(env, seed, "commit", "--quiet", "--allow-empty", "-m", "start")
    git(env, seed, "push", "--quiet", "origin", "HEAD:main")
    if shared:
        git(env, root, "clone", "--quiet", str(origin), str(root / "shared"))
    jobs = []
    for index in range(saves):
        work = root / "shared" if shared else root / f"clone{index}"
        if not shared:
            git(env, root, "clone", "--quiet", str(origin), str(work))
        (work / f"results{index}.json").write_text(results_text(index))
        jobs.append((index, work))
    return origin, jobs


def run_round(env, origin, jobs, shared, round_number):
    for index, work in jobs:
        if not shared:
            git(env, work, "commit", "--quiet", "--allow-empty", "-m", f"round {round_number}")
    if shared:
        git(env, jobs[0][1], "commit", "--quiet", "--allow-empty", "-m", f"round {round_number}")
    started = time.monotonic()
    processes = []
    for index, work in jobs:
        suite = f"s{index}" if shared else "default"
        processes.append(subprocess.Popen(
            [sys.executable, "-c", SAVE, "baseline", "save", f"results{index}.json", "--suite",
             suite], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True))
    landed = 0
    failures = []
    for (index, work), process in zip(jobs, processes):
        out, err = process.communicate(timeout=300)
        sha = git(env, work, "rev-parse", "HEAD")
        suite = f"s{index}" if shared else "default"
        on_branch = subprocess.run(
            ["git", "cat-file", "-e", f"korvex/baselines:suites/{suite}/{sha}.json"], cwd=origin,
            env=env, capture_output=True).returncode == 0
        if process.returncode == 0 and on_branch:
            landed += 1
        else:
            failures.append(err.strip().splitlines()[-1:] or [f"exit {process.returncode}"])
    return landed, time.monotonic() - started, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--saves", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--shared", action="store_true", help="all saves in one clone")
    args = parser.parse_args()
    total = 0
    with tempfile.TemporaryDirectory(prefix="korvex-saves-") as directory:
        root = Path(directory)
        env = environment(root)
        origin, jobs = prepare(root, env, args.saves, args.shared)
        for round_number in range(1, args.rounds + 1):
            landed, seconds, failures = run_round(env, origin, jobs, args.shared, round_number)
            total += landed
            print(f"round {round_number}: {landed}/{args.saves} landed, slowest save "
                  f"{seconds:.1f} s", flush=True)
            for failure in failures[:3]:
                print(f"  failed: {failure[0]}")
        fsck = subprocess.run(["git", "fsck", "--no-progress"], cwd=origin, env=env,
                              capture_output=True, text=True)
        leftovers = sorted(p.name for p in root.iterdir() if p.name.startswith("korvex-baseline-"))
    print(f"total: {total}/{args.saves * args.rounds} landed; git fsck "
          f"{'clean' if fsck.returncode == 0 else 'FAILED'}; temporary index folders left: "
          f"{len(leftovers)}")


if __name__ == "__main__":
    main()
