import os
import subprocess
import sys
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


# The command line of the module under test, run in a child process as the console script runs it.
KORVEX_MAIN = [sys.executable, "-c", "import sys, korvex; sys.exit(korvex.main())"]


def run_korvex(*args, cwd, env, text=True):
    """Runs `korvex ARGS` in a child process with no standard input; its output is captured."""
    return subprocess.run([*KORVEX_MAIN, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=text, timeout=120)


def trial_records(config, outcomes, cost=0.01, *, name=None, model="m", provider="p",
                  task_id="t{:02d}"):
    """Native trial records of one configuration, one per outcome (True passes), on the tasks
    `task_id` numbers from 0; no task ids when `task_id` is None."""
    made = []
    for index, passed in enumerate(outcomes):
        trial = {"configId": config, "configName": name or config, "model": model,
                 "provider": provider, "costUsd": cost, "passed": passed}
        if task_id is not None:
            trial = {"taskId": task_id.format(index), **trial}
        made.append(trial)
    return made


def git(cwd, *args, env=None):
    """Runs git, failing the test when it fails; its standard output, stripped."""
    return subprocess.run(["git", *args], cwd=cwd, env=env, check=True, capture_output=True,
                          text=True).stdout.strip()


def git_identity(home, name, email):
    """The environment of a git that reads no user or system configuration and commits as
    `name` <`email`>."""
    return dict(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), GIT_CONFIG_NOSYSTEM="1",
                GIT_AUTHOR_NAME=name, GIT_AUTHOR_EMAIL=email, GIT_COMMITTER_NAME=name,
                GIT_COMMITTER_EMAIL=email)
