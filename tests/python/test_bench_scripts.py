"""The benchmark scripts under bench/, which the README runs by their paths."""

import os
from pathlib import Path

BENCH = Path(__file__).resolve().parents[2] / "bench"


def test_python_scripts_run_by_their_paths():
    scripts = sorted(BENCH.glob("*.py"))
    assert scripts
    for script in scripts:
        assert os.access(script, os.X_OK), f"{script.name} is not executable"
        assert script.read_text().startswith("#!/usr/bin/env python3\n"), script.name
