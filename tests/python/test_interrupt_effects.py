"""A command that Ctrl-C, SIGTERM or SIGHUP reaches either stops before its effect and says
nothing of it (exit 128 + the signal), or completes its effect and reports it as an uninterrupted
run does (and exits as that run does): never a file written and then an exit as interrupted, never
half of a report.

Each command is interrupted at moments spread over its own run: the test waits until the command
has taken over the signals (SIGTERM shows as caught in /proc/PID/status), then sends the signal
after a fraction of the time an uninterrupted run takes from there."""

import json
import random
import re
import signal
import subprocess
import time

import pytest
from conftest import KORVEX_MAIN, git, git_identity

SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
FRACTIONS = [0.0, 0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9]
TRIALS = 60000


def catches_sigterm(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) >> (signal.SIGTERM - 1) & 1 == 1
    except OSError:
        pass
    return False


def run(argv, cwd, env, sig=None, delay=0.0):
    """Runs the command, sending `sig` `delay` seconds after it took over the signals; gives the
    exit code, the outputs and the seconds from the takeover to the end."""
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    while not catches_sigterm(process.pid) and process.poll() is None:
        assert time.monotonic() < deadline, "the command never took over SIGTERM"
        time.sleep(0.001)
    started = time.monotonic()
    if sig is not None:
        time.sleep(delay)
        if process.poll() is None:
            process.send_signal(sig)
    try:
        out, err = process.communicate(timeout=120)
    finally:
        process.kill()
    return process.returncode, out, err, time.monotonic() - started


def records(count, *, config="cand", tasks=None, every=3):
    return [{"taskId": f"t{(i % tasks) if tasks else i:05d}", "configId": config,
             "configName": config, "model": "m", "provider": "p", "costUsd": 0.01,
             "passed": i % every != 0} for i in range(count)]


def pricing_file(path):
    path.write_text(json.dumps([{"model": f"model-{i}", "provider": "p", "promptUsdPerMillion": 1,
                                 "completionUsdPerMillion": 2} for i in range(TRIALS)]))


def write_json(path, value):
    path.write_text(json.dumps(value))


def prune_suite(tmp_path):
    write_json(tmp_path / "big.json", records(TRIALS, tasks=2999))
    return ["prune-suite", "big.json", "--out", "pruned.json"], ["pruned.json"]


def watch_once(tmp_path):
    (tmp_path / "results.jsonl").write_text(
        "".join(json.dumps(r) + "\n" for r in records(TRIALS)))
    return ["watch", "results.jsonl", "--json", "--min-acc", "0.5", "--status-file",
            "status.json"], ["status.json"]


def pricing_listing(tmp_path):
    pricing_file(tmp_path / "pricing.json")
    return ["pricing", "--json", "--file", "pricing.json"], []


def pricing_set(tmp_path):
    pricing_file(tmp_path / "pricing.json")
    return ["pricing:set", "--file", "pricing.json", "--model", "x", "--provider", "p",
            "--prompt", "1", "--completion", "2"], ["pricing.json"]


def pricing_gpu(tmp_path):
    pricing_file(tmp_path / "pricing.json")
    return ["pricing:gpu", "--file", "pricing.json", "--model", "x", "--cluster", "c1",
            "--hourly-cost", "10", "--tokens-per-sec", "1000"], ["pricing.json"]


def gate(tmp_path):
    write_json(tmp_path / "big.json", records(TRIALS))
    write_json(tmp_path / "base.json", records(TRIALS, every=4))
    return ["gate", "big.json", "--config", "cand", "--baseline", "base.json", "--min-acc",
            "0.1"], []


def ci(tmp_path):
    write_json(tmp_path / "big.json", records(TRIALS))
    write_json(tmp_path / "base.json", records(TRIALS, every=4))
    return ["ci", "big.json", "--baseline-file", "base.json", "--min-acc", "0.1", "--report",
            "gate.md"], ["github-output", "step-summary", "gate.md"]


def github_env(module_env, tmp_path):
    env = {k: v for k, v in module_env.items()
           if not re.match(r"(GITHUB_|CI_|BUILDKITE_|GITLAB_)|CI$|FORCE_COLOR$|TERM$", k)}
    env.update(NO_COLOR="1", TZ="UTC", GITHUB_ACTIONS="true", GITHUB_EVENT_NAME="push",
               GITHUB_OUTPUT=str(tmp_path / "github-output"),
               GITHUB_STEP_SUMMARY=str(tmp_path / "step-summary"))
    env.pop("KORVEX_PRICING_FILE", None)
    return env


def snapshot(tmp_path, names):
    """The effect files' contents (None when missing); the pid in step output delimiters and
    the time a status file was finished at are the run's own."""
    found = {}
    for name in names:
        path = tmp_path / name
        if not path.exists():
            found[name] = None
            continue
        text = re.sub(r"korvex_\d+", "korvex_N", path.read_text())
        found[name] = re.sub(r'"finishedAt": "[^"]*"', '"finishedAt": "T"', text)
    return found


# The lines a command may print before its report, as the progress of its work.
PROGRESS = {"ci": "Korvex analyzed 1 configurations.\n"}


@pytest.mark.parametrize("setup", [prune_suite, watch_once, pricing_listing, pricing_set,
                                   pricing_gpu, gate, ci])
def test_a_command_does_all_of_its_effect_and_report_or_none(tmp_path, module_env, setup):
    argv, effect_files = setup(tmp_path)
    argv = [*KORVEX_MAIN, *argv]
    env = github_env(module_env, tmp_path)
    before = {name: (tmp_path / name).read_bytes() if (tmp_path / name).exists() else None
              for name in effect_files}

    def reset():
        for name, content in before.items():
            path = tmp_path / name
            if content is None:
                path.unlink(missing_ok=True)
            else:
                path.write_bytes(content)

    code, out, err, took = run(argv, tmp_path, env)
    assert code in (0, 1, 3), err
    assert out
    done = snapshot(tmp_path, effect_files)
    assert all(value is not None for value in done.values()), done
    untouched = {name: None if content is None else content.decode()
                 for name, content in before.items()}
    progress = PROGRESS.get(argv[len(KORVEX_MAIN)], "")

    chooser = random.Random(52)
    outcomes = []
    for index, fraction in enumerate(FRACTIONS):
        reset()
        sig = SIGNALS[index % len(SIGNALS)]
        delay = took * fraction * chooser.uniform(0.9, 1.1)
        got_code, got_out, got_err, _ = run(argv, tmp_path, env, sig, delay)
        state = snapshot(tmp_path, effect_files)
        case = f"{sig.name} after {delay:.3f} s: exit {got_code}\n{got_out[-400:]}{got_err[-400:]}"
        if got_code == 128 + sig:
            assert got_out in ("", progress), case
            assert state == untouched, case
            outcomes.append("stopped")
        elif got_code == -sig or "KeyboardInterrupt" in got_err:
            # The signal came once the call had returned: the host's own action ended it.
            assert (got_out, state) == (out, done), case
        else:
            assert (got_code, got_out, state) == (code, out, done), case
            outcomes.append("completed")
    # The moments spread over the run reach it while it works, not only once it has ended.
    assert "stopped" in outcomes, outcomes


def test_ci_whose_save_landed_while_interrupted_reports_it_all(tmp_path, module_env):
    """SIGTERM while the remote runs a slow post-receive hook on ci's baseline push: the push
    finishes, and the run reports the save with its outputs, summary and report, exiting 0."""
    env = github_env(module_env, tmp_path)
    env.update(git_identity(tmp_path, "Dev", "dev@example.com"), TMPDIR=str(tmp_path))
    origin, work = tmp_path / "origin.git", tmp_path / "work"
    git(tmp_path, "init", "-q", "--bare", "-b", "main", str(origin), env=env)
    git(tmp_path, "init", "-q", "-b", "main", str(work), env=env)
    git(work, "remote", "add", "origin", str(origin), env=env)
    git(work, "commit", "-q", "--allow-empty", "-m", "first", env=env)
    head = git(work, "rev-parse", "HEAD", env=env)
    write_json(work / "results.json", records(40, every=40))
    marker = tmp_path / "hook-started"
    hook = origin / "hooks" / "post-receive"
    hook.write_text(f"#!/bin/sh\ntouch '{marker}'\nsleep 2\n")
    hook.chmod(0o755)
    process = subprocess.Popen([*KORVEX_MAIN, "ci", "results.json", "--save-baseline", "--report",
                                str(tmp_path / "gate.md")], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not marker.exists():
        assert process.poll() is None and time.monotonic() < deadline, process.communicate()
        time.sleep(0.01)
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=60)
    assert process.returncode == 0, out + err
    assert f"✔ Saved 40 trials as the baseline for {head[:12]} (suite \"default\").\n" in out
    assert "✅ Korvex gate PASSED.\n" in out
    assert "gate-status<<" in (tmp_path / "github-output").read_text()
    assert (tmp_path / "step-summary").read_text() == (tmp_path / "gate.md").read_text() + "\n"
    assert git(work, "rev-parse", "refs/korvex/baselines", env=env) == \
        git(origin, "rev-parse", "korvex/baselines", env=env)
