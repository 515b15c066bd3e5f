import os
from pathlib import Path

import pytest

import korvex

# The command line takes its colour decision once per process, so the colour variables are fixed
# before any test can run it.
os.environ["NO_COLOR"] = "1"
os.environ.pop("FORCE_COLOR", None)
os.environ.pop("CI", None)


@pytest.fixture(autouse=True)
def hermetic(tmp_path, monkeypatch):
    """Each test runs in its own empty directory, in UTC, with its own KORVEX_HOME."""
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("TZ", "UTC")
    monkeypatch.setenv("KORVEX_HOME", str(tmp_path / "korvex-home"))
    monkeypatch.delenv("KORVEX_PRICING_FILE", raising=False)


@pytest.fixture
def module_env():
    """Environment for a child Python process that imports the module under test."""
    env = dict(os.environ)
    module_dir = str(Path(korvex.__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [module_dir, env.get("PYTHONPATH")]))
    return env
