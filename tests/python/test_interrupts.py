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
    a git in front of the real one): the save says that it saved and succeeds."""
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
    assert (done.returncode, done.stderr) == (0, "")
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


def test_watch_reading_results_passes_a_signal_on_and_reports(tmp_path, module_env):
    """A signal that comes while `watch` reads its command's results is the command's to act on:
    `watch` passes it on, waits for the command, then reports as always. Each line holds an
    export of one trial, read through the importers, which stop at a cancellation."""
    (tmp_path / "line.json").write_text(json.dumps(trial_records("cand", [True])) + "\n")
    process = subprocess.Popen(
        [*KORVEX_MAIN, "watch", "results.jsonl", "--max-spend", "1000000", "--interval", "10",
         "--status-file", "status.json", "--", "sh", "-c",
         "while :; do cat line.json line.json line.json >> results.jsonl; done"],
        cwd=tmp_path, env=module_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True)
    results = tmp_path / "results.jsonl"
    end = time.monotonic() + 20
    while (not results.exists() or results.stat().st_size < 200000) and time.monotonic() < end:
        time.sleep(0.01)
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=60)
    assert process.returncode == 143, err
    assert "ended by signal 15 (SIGTERM) before a decision" in out
    assert json.loads((tmp_path / "status.json").read_text())["complete"] is False


@pytest.mark.parametrize("first, second", [(signal.SIGINT, signal.SIGTERM),
                                           (signal.SIGTERM, signal.SIGINT)],
                         ids=["INT then TERM", "TERM then INT"])
def test_watch_exits_by_the_first_signal(tmp_path, module_env, first, second):
    """A command that ignores the signals passed on runs to its end; `watch` then exits by the
    first signal that asked it to end, as the other commands do."""
    process = subprocess.Popen(
        [*KORVEX_MAIN, "watch", "results.jsonl", "--max-spend", "100", "--interval", "20", "--",
         "sh", "-c", "trap '' INT TERM; touch started; sleep 1"],
        cwd=tmp_path, env=module_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True)
    end = time.monotonic() + 20
    while not (tmp_path / "started").exists() and time.monotonic() < end:
        time.sleep(0.01)
    time.sleep(0.1)
    process.send_signal(first)
    time.sleep(0.05)
    process.send_signal(second)
    _, err = process.communicate(timeout=60)
    assert process.returncode == 128 + first, err
