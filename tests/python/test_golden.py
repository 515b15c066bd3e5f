"""Every command end to end against golden files.

Each directory tests/golden/COMMAND/CASE/ is one case (COMMAND only groups the cases):

- `args`: the command-line arguments, one per line (the first is the subcommand);
- `env` (optional): NAME=VALUE lines for the run; without it colour is off (NO_COLOR=1);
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
from conftest import run_korvex

ROOT = Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "golden"
EXAMPLES = ROOT / "examples"
CASES = sorted(f"{p.parent.name}/{p.name}" for p in GOLDEN.glob("*/*") if (p / "args").is_file())
UPDATE = os.environ.get("KORVEX_UPDATE_GOLDEN") == "1"


def case_environment(case_dir, home, module_env):
    env = dict(module_env)
    for name in ("NO_COLOR", "FORCE_COLOR", "CI", "KORVEX_PRICING_FILE", "TERM"):
        env.pop(name, None)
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


@pytest.mark.parametrize("case", CASES)
def test_golden(case, tmp_path, module_env):
    case_dir = GOLDEN / case
    work = tmp_path / "work"
    shutil.copytree(EXAMPLES, work / "examples")
    if (case_dir / "input").is_dir():
        shutil.copytree(case_dir / "input", work, dirs_exist_ok=True)
    args = (case_dir / "args").read_text().splitlines()

    completed = run_korvex(*args, cwd=work,
                           env=case_environment(case_dir, tmp_path / "korvex-home", module_env),
                           text=False)

    expect(case_dir, "stdout", completed.stdout)
    expect(case_dir, "stderr", completed.stderr)
    expect(case_dir, "code", f"{completed.returncode}\n".encode())
