"""Every command end to end against golden files.

Each directory tests/golden/COMMAND/CASE/ is one case (COMMAND only groups the cases):

- `args`: the command-line arguments, one per line (the first is the subcommand);
- `env` (optional): NAME=VALUE lines for the run; without it colour is off (NO_COLOR=1). The
  variables tests/golden/cleared-environment names are removed before, so that neither a
  developer's shell nor a CI job changes a case's output;
- `input/` (optional): files copied into the working directory before the run;
- `stdout`, `stderr`, `code`: the exact standard output, standard error and exit code.

The examples/ directory of the repository is copied into the working directory too, so a case
names `examples/promptfoo-results.json` the way the README's quick start does.

Set KORVEX_UPDATE_GOLDEN=1 to rewrite the expected files from the current build; every rewritten
file must then be reviewed before it is committed.
"""

import os
import shutil
from pathlib import Path

import pytest
from cleared_environment import is_cleared
from conftest import run_korvex

ROOT = Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "golden"
EXAMPLES = ROOT / "examples"
CASES = sorted(f"{p.parent.name}/{p.name}" for p in GOLDEN.glob("*/*") if (p / "args").is_file())
UPDATE = os.environ.get("KORVEX_UPDATE_GOLDEN") == "1"


def case_environment(case_dir, home, outer):
    env = {name: value for name, value in outer.items() if not is_cleared(name)}
    env.update(TZ="UTC", KORVEX_HOME=str(home))
    env_file = case_dir / "env"
    lines = env_file.read_text().splitlines() if env_file.is_file() else ["NO_COLOR=1"]
    for line in filter(None, lines):
        name, _, value = line.partition("=")
        env[name] = value
    return env


def expect(case_dir, name, actual):
    path = case_dir / name
    if UPDATE:
        path.write_bytes(actual)
        return
    assert path.is_file(), f"missing golden file {path}"
    expected = path.read_bytes()
    if actual != expected:
        # Show the text difference, escape codes visible.
        assert actual.decode("utf-8", "replace") == expected.decode("utf-8", "replace")
        assert actual == expected


def run_case(case, tmp_path, outer):
    """Runs the case in `outer` (the environment of the test run) and checks its outputs."""
    case_dir = GOLDEN / case
    work = tmp_path / "work"
    shutil.copytree(EXAMPLES, work / "examples")
    if (case_dir / "input").is_dir():
        shutil.copytree(case_dir / "input", work, dirs_exist_ok=True)
    args = (case_dir / "args").read_text().splitlines()

    completed = run_korvex(*args, cwd=work,
                           env=case_environment(case_dir, tmp_path / "korvex-home", outer),
                           text=False)

    expect(case_dir, "stdout", completed.stdout)
    expect(case_dir, "stderr", completed.stderr)
    expect(case_dir, "code", f"{completed.returncode}\n".encode())


@pytest.mark.parametrize("case", CASES)
def test_golden(case, tmp_path, module_env):
    run_case(case, tmp_path, module_env)


@pytest.mark.skipif(UPDATE, reason="the expected files come from test_golden")
@pytest.mark.parametrize("case", CASES)
def test_golden_inside_a_ci_job(case, tmp_path, module_env):
    """What a pull-request job on GitHub Actions sets, and a developer's shell may: no case may
    notice it. The API address leads nowhere, and the output files are only named, so a case that
    read them would fail or leave a file behind."""
    job = tmp_path / "job"
    job.mkdir()
    (job / "event.json").write_text('{"pull_request": {"number": 7, "head": {"sha": "abc"}}}')
    outer = dict(module_env, CI="true", NO_COLOR="1", FORCE_COLOR="1", TERM="xterm-256color",
                 GITHUB_ACTIONS="true", GITHUB_EVENT_NAME="pull_request",
                 GITHUB_EVENT_PATH=str(job / "event.json"), GITHUB_REF="refs/pull/7/merge",
                 GITHUB_BASE_REF="main", GITHUB_SHA="0123456789abcdef0123456789abcdef01234567",
                 GITHUB_REPOSITORY="octo/widgets", GITHUB_RUN_ID="99",
                 GITHUB_SERVER_URL="https://github.example", GITHUB_API_URL="http://127.0.0.1:9",
                 GITHUB_TOKEN="not-a-token", GITHUB_OUTPUT=str(job / "output"),
                 GITHUB_STEP_SUMMARY=str(job / "summary"), RUNNER_OS="Linux",
                 RUNNER_TEMP=str(job), CI_COMMIT_SHA="fedcba9876543210fedcba9876543210fedcba98",
                 KORVEX_GATING_MODE="off",
                 KORVEX_PRICING_FILE=str(job / "missing-pricing.json"),
                 KORVEX_CATALOG_URL="http://127.0.0.1:9/feed.json")
    run_case(case, tmp_path, outer)
    assert sorted(p.name for p in job.iterdir()) == ["event.json"]
