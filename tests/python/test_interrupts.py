"""Ctrl-C (SIGINT) and SIGTERM end any command at once and cleanly: from the `korvex` command
with 130 (143) and no traceback, from Python with KeyboardInterrupt, in both cases with nothing
printed or saved of the interrupted work.

The input comes through a named pipe: the test holds back the rest of it until the signal has
been sent, so the signal always comes while the input is being loaded, however fast the load."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest
from conftest import KORVEX_MAIN, git, git_identity, trial_records

TRIALS = 20000


def big_export():
    records = trial_records("cand", [i % 3 != 0 for i in range(TRIALS)], task_id="t{:05d}")
    return json.dumps(records).encode()


def feed_after(pipe_path, process, sig, data):
    """Opens the pipe (waiting for the reader), writes a first part, sends the signal to the
    process, then writes the rest."""
    with open(pipe_path, "wb") as pipe:
        pipe.write(data[:65536])
        pipe.flush()
        time.sleep(0.2)
        process.send_signal(sig)
        time.sleep(0.2)
        try:
            pipe.write(data[65536:])
        except BrokenPipeError:  # the reader gave up the rest
            pass


def interrupt_during_load(argv, cwd, env, pipe_name, sig=signal.SIGINT):
    pipe_path = cwd / pipe_name
    os.mkfifo(pipe_path)
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    feeder = threading.Thread(target=feed_after, args=(pipe_path, process, sig, big_export()))
    feeder.start()
    try:
        out, err = process.communicate(timeout=60)
    finally:
        process.kill()
        feeder.join(timeout=60)
    return process.returncode, out, err


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["INT", "TERM"])
def test_analyze_ends_at_once_without_a_report(tmp_path, module_env, sig):
    code, out, err = interrupt_during_load([*KORVEX_MAIN, "analyze", "big.json", "--json"],
                                           tmp_path, module_env, "big.json", sig)
    assert (code, out, err) == (128 + sig, "", "")


def test_watch_starts_no_command_once_interrupted(tmp_path, module_env):
    argv = [*KORVEX_MAIN, "watch", "results.jsonl", "--reference", "big.json", "--status-file",
            "status.json", "--", "sh", "-c", "touch started"]
    code, out, err = interrupt_during_load(argv, tmp_path, module_env, "big.json")
    assert (code, out, err) == (130, "", "")
    assert not (tmp_path / "started").exists()
    assert not (tmp_path / "status.json").exists()


def save_repository(tmp_path, module_env):
    """An environment without CI or git variables, a bare origin and a clone with one commit."""
    env = dict(module_env)
    for name in list(env):
        if name.startswith(("GIT_", "GITHUB_", "CI_", "BUILDKITE_")) or name == "CI":
            del env[name]
    home = tmp_path / "home"
    home.mkdir()
    env.update(git_identity(home, "Test Author", "test@example.com"), TMPDIR=str(tmp_path))
    origin, work = tmp_path / "origin.git", tmp_path / "work"
    git(tmp_path, "init", "--quiet", "--bare", str(origin), env=env)
    git(tmp_path, "init", "--quiet", "-b", "main", str(work), env=env)
    git(work, "remote", "add", "origin", str(origin), env=env)
    git(work, "commit", "--quiet", "--allow-empty", "-m", "first", env=env)
    return env, origin, work


def test_an_interrupted_baseline_save_lands_nothing(tmp_path, module_env):
    env, origin, work = save_repository(tmp_path, module_env)
    code, out, err = interrupt_during_load([*KORVEX_MAIN, "baseline", "save", "results.json"],
                                           work, env, "results.json")
    assert (code, out, err) == (130, "", "")
    assert git(origin, "for-each-ref", env=env) == ""
    assert not list(tmp_path.glob("korvex-baseline-*"))


def test_a_save_interrupted_once_its_push_landed_says_it_saved(tmp_path, module_env):
    """The signal comes once the push has landed, while the local reference follows it (sent by
    a git in front of the real one): the save says that it saved, then ends as interrupted."""
    env, origin, work = save_repository(tmp_path, module_env)
    wrapper = tmp_path / "bin"
    wrapper.mkdir()
    (wrapper / "git").write_text(
        '#!/bin/sh\ncase " $* " in *" update-ref "*) kill -INT $PPID; sleep 0.2;; esac\n'
        f'exec {shutil.which("git")} "$@"\n')
    (wrapper / "git").chmod(0o755)
    (work / "results.json").write_text(json.dumps(trial_records("cand", [True, False])))
    done = subprocess.run([*KORVEX_MAIN, "baseline", "save", "results.json"], cwd=work,
                          env={**env, "PATH": f"{wrapper}:{env['PATH']}"},
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    head = git(work, "rev-parse", "HEAD", env=env)
    assert (done.returncode, done.stderr) == (130, "")
    assert done.stdout.startswith(f"✔ Saved 2 trials as baseline for {head[:12]} → "), done.stdout
    assert git(work, "rev-parse", "refs/korvex/baselines", env=env) == \
        git(origin, "rev-parse", "korvex/baselines", env=env)


RUN_CLI = """
import signal, sys, korvex
try:
    korvex.run_cli(["korvex", "analyze", "big.json"])
except KeyboardInterrupt:
    print("KeyboardInterrupt")
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
"""


def test_run_cli_raises_keyboard_interrupt_and_leaves_the_hosts_handler(tmp_path, module_env):
    code, out, err = interrupt_during_load([sys.executable, "-c", RUN_CLI], tmp_path, module_env,
                                           "big.json")
    assert (code, out, err) == (0, "KeyboardInterrupt\nTrue\n", "")
