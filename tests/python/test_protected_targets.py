"""A target file its writer may not write (mode 0444) is refused, never replaced.

Replacing a file by renaming a new one over it needs only the directory's permission; each
writer refuses such a target as writing it in place would be refused, with its usual error line,
and leaves it as it was. Root may write any file, so under root the command runs in a forked
child that has dropped to an ordinary user, who owns the target.
"""

import json
import os
import re
import shutil
import tempfile
from pathlib import Path

import pytest

import korvex
from conftest import trial_records

ORDINARY_USER = 65534
CI_VARIABLES = re.compile(r"^(GITHUB_|GITLAB_|CI_|BUILDKITE|GIT_|KORVEX_GATING_MODE$)")
DENIED = "Permission denied (os error 13)"


@pytest.fixture
def shared_directory():
    """A directory an ordinary user may enter and create files in (pytest's own is root's)."""
    directory = Path(tempfile.mkdtemp(prefix="korvex-protected-"))
    directory.chmod(0o777)
    yield directory
    shutil.rmtree(directory)


def run_as_ordinary_user(directory, args):
    """Runs the command line in `directory` in a forked child, as an ordinary user when this is
    root: (exit code, standard error)."""
    errors = directory / "stderr.txt"
    pid = os.fork()
    if pid == 0:
        code = 99
        try:
            for name in [name for name in os.environ if CI_VARIABLES.match(name)]:
                del os.environ[name]
            os.environ["KORVEX_HOME"] = str(directory / "home")
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            os.dup2(os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666), 2)
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(ORDINARY_USER)
                os.setuid(ORDINARY_USER)
            os.chdir(directory)
            code = korvex.run_cli(["korvex", *args])
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), errors.read_text(encoding="utf-8")


SUITE = trial_records("c", [True, False, True, True]) + trial_records("d", [False, True, True, True])

WRITERS = [
    ("pricing:set", "korvex.pricing.json",
     ["pricing:set", "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2"],
     1, f"Error: could not write ./korvex.pricing.json: {DENIED}\n"),
    ("prune-suite", "pruned.json", ["prune-suite", "suite.json", "--out", "pruned.json"],
     1, f"Could not write pruned dataset to pruned.json: {DENIED}\n"),
    ("ci", "gate.md", ["ci", "suite.json", "--report", "gate.md"],
     None, f"Could not write the report to gate.md: {DENIED}\n"),
    ("watch", "status.json",
     ["watch", "results.jsonl", "--max-spend", "100", "--status-file", "status.json"],
     0, f"Could not write status file status.json: {DENIED}\n"),
]


@pytest.mark.parametrize("target, args, code, message",
                         [writer[1:] for writer in WRITERS], ids=[writer[0] for writer in WRITERS])
def test_write_protected_target_is_refused_and_left_as_it_was(shared_directory, target, args,
                                                              code, message):
    (shared_directory / "suite.json").write_text(json.dumps(SUITE))
    (shared_directory / "results.jsonl").write_text(
        "".join(json.dumps(trial) + "\n" for trial in SUITE))
    path = shared_directory / target
    path.write_text("[]")
    if os.geteuid() == 0:
        os.chown(path, ORDINARY_USER, ORDINARY_USER)
    path.chmod(0o444)
    before = sorted(os.listdir(shared_directory))

    exit_code, errors = run_as_ordinary_user(shared_directory, args)

    assert message in errors
    if code is not None:
        assert exit_code == code, errors
    assert path.read_text() == "[]"
    assert (path.stat().st_mode & 0o7777) == 0o444
    assert sorted(os.listdir(shared_directory)) == sorted(before + ["stderr.txt"])
