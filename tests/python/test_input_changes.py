"""An input file cut short or rewritten while it is read ends in an error, never in a crash.

Round after round, the test truncates or rewrites a large export in place a few milliseconds after
a command or load_trials has mapped it to read it: each ends with the error that names the change
(or, having read the file whole first, with its usual outcome), and never by a signal.
"""

import json
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import KORVEX_MAIN

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

ROUNDS = 30

LOAD_TRIALS = [sys.executable, "-c", (
    "import sys, korvex\n"
    "try:\n"
    "    korvex.load_trials(sys.argv[1])\n"
    "except OSError as error:\n"
    "    print(f'{type(error).__name__}: {error}', file=sys.stderr)\n"
    "    sys.exit(7)\n")]


def changed_message(path):
    return (f"{path} changed while it was read (it was truncated or rewritten); "
            "run again once it is complete")


def commands(path):
    """(name, argv, exit codes of a run that read the whole file, exit code on the change)."""
    return [
        ("analyze", [*KORVEX_MAIN, "analyze", path, "--json"], {0}, 1),
        ("gate", [*KORVEX_MAIN, "gate", path, "--config", "none"], {1}, 1),
        ("ci", [*KORVEX_MAIN, "ci", path], {0, 1}, 1),
        ("prune-suite", [*KORVEX_MAIN, "prune-suite", path], {0}, 1),
        ("load_trials", [*LOAD_TRIALS, path], {0}, 7),
    ]


@pytest.fixture
def large_export(tmp_path):
    """An export of about 10 MB: the example's results repeated."""
    document = json.loads((EXAMPLES / "promptfoo-results.json").read_text(encoding="utf-8"))
    document["results"]["results"] = document["results"]["results"] * 50
    path = tmp_path / "complete.json"
    path.write_text(json.dumps(document), encoding="utf-8")
    return path


def wait_until_mapped(child, path):
    """Waits until the child has `path` mapped (it is reading it) or has ended."""
    deadline = time.monotonic() + 60
    while child.poll() is None and time.monotonic() < deadline:
        try:
            with open(f"/proc/{child.pid}/maps", encoding="utf-8", errors="replace") as maps:
                if path in maps.read():
                    return
        except OSError:
            return
        time.sleep(0.001)


def test_file_changed_while_read_is_an_error(large_export, tmp_path, module_env):
    target = str(tmp_path / "results.json")
    size = large_export.stat().st_size
    rng = random.Random(37)
    changes = 0
    for round_number in range(ROUNDS):
        name, argv, completed, on_change = commands(target)[round_number % 5]
        shutil.copyfile(large_export, target)
        child = subprocess.Popen(argv, env=module_env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
        wait_until_mapped(child, target)
        time.sleep(rng.uniform(0, 0.005))
        kept = rng.randrange(size // 2)
        if round_number % 2 == 0:
            with open(target, "r+b") as export:
                export.truncate(kept)
        else:
            # Rewritten in place: cut short, then written again from the start.
            with open(large_export, "rb") as source, open(target, "r+b") as export:
                export.truncate(0)
                export.write(source.read(kept))
        try:
            _, error = child.communicate(timeout=120)
        finally:
            child.kill()
        assert child.returncode >= 0, f"{name} died of signal {-child.returncode}: {error!r}"
        if "changed while it was read" in error:
            prefix = "OSError: " if name == "load_trials" else "Error: "
            assert error.endswith(prefix + changed_message(target) + "\n"), (name, error)
            assert child.returncode == on_change, (name, child.returncode, error)
            changes += 1
        else:
            # Read whole before the change.
            assert child.returncode in completed, (name, child.returncode, error)
    assert changes > ROUNDS // 3
