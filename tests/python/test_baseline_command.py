"""The `baseline` command end to end against real git: a bare repository in a temporary directory
is "origin", a working clone with a few commits is where korvex runs."""

import json
import os
import signal
import subprocess
import time

import pytest
from conftest import KORVEX_MAIN, git, git_identity, run_korvex, trial_records


class Repo:
    def __init__(self, root, module_env):
        self.root = root
        self.origin = root / "origin.git"
        self.work = root / "work"
        home = root / "home"
        home.mkdir()
        env = dict(module_env)
        for name in list(env):
            if name.startswith(("GIT_", "GITHUB_", "CI_", "BUILDKITE_")) or name in ("CI", "FORCE_COLOR"):
                del env[name]
        env.update(git_identity(home, "Test Author", "test@example.com"), NO_COLOR="1", TZ="UTC",
                   TMPDIR=str(root))
        self.env = env
        self.git("init", "--quiet", "--bare", str(self.origin), cwd=root)
        self.git("init", "--quiet", "-b", "main", str(self.work), cwd=root)
        self.git("remote", "add", "origin", str(self.origin))

    def git(self, *args, cwd=None):
        return git(cwd or self.work, *args, env=self.env)

    def commit(self, message):
        self.git("commit", "--quiet", "--allow-empty", "-m", message)
        return self.git("rev-parse", "HEAD")

    def korvex(self, *args, env=None):
        run_env = dict(self.env)
        run_env.update(env or {})
        return run_korvex(*args, cwd=self.work, env=run_env)

    def branch_file(self, path):
        return self.git("show", f"korvex/baselines:{path}", cwd=self.origin)

    def results(self, name, trials):
        path = self.work / name
        path.write_text(json.dumps(trials))
        return name


def trials(config, outcomes, cost=0.01, with_tasks=True):
    return trial_records(config, outcomes, cost, task_id="t{:02d}" if with_tasks else None)


@pytest.fixture
def repo(tmp_path, module_env):
    return Repo(tmp_path, module_env)


def saved_line(sha, suite="default", count=3, branch="korvex/baselines", replaced=False):
    replacing = ", replacing the baseline saved for this commit before" if replaced else ""
    return (f"✔ Saved {count} trials as baseline for {sha[:12]} → "
            f"{branch}:suites/{suite}/{sha}.json{replacing}\n")


def test_save_list_show_walk_through(repo):
    first = repo.commit("first")
    assert repo.korvex("baseline", "list").stdout == \
        'No baselines for suite "default" on korvex/baselines.\n'

    results = repo.results("results.json", trials("gpt", [True, True, False], cost=0.02))
    done = repo.korvex("baseline", "save", results, "--strategy", "post-merge")
    assert (done.returncode, done.stdout, done.stderr) == (0, saved_line(first), "")

    record = repo.branch_file(f"suites/default/{first}.json")
    document = json.loads(record)
    expected_trials = [{**trial, "model": "m", "provider": "p"} for trial in
                       trials("gpt", [True, True, False], cost=0.02)]
    assert record == json.dumps({
        "schemaVersion": 1, "suite": "default", "sha": first, "createdAt": document["createdAt"],
        "source": {"strategy": "post-merge"}, "trialCount": 3, "trials": expected_trials,
    }, separators=(",", ":"), ensure_ascii=False)
    assert repo.git("log", "-1", "--format=%s", "korvex/baselines", cwd=repo.origin) == \
        f"baseline(default): {first[:12]}"

    second = repo.commit("second")
    ci_env = {"GITHUB_SHA": second, "GITHUB_EVENT_NAME": "push", "GITHUB_REF": "refs/heads/main",
              "GITHUB_SERVER_URL": "https://github.example", "GITHUB_REPOSITORY": "o/r",
              "GITHUB_RUN_ID": "42"}
    assert repo.korvex("baseline", "save", results, env=ci_env).stdout == saved_line(second)
    assert json.loads(repo.branch_file(f"suites/default/{second}.json"))["source"] == {
        "strategy": "manual", "event": "push", "ref": "refs/heads/main",
        "runUrl": "https://github.example/o/r/actions/runs/42"}

    listed = repo.korvex("baseline", "list")
    assert (listed.returncode, listed.stdout) == (0, "\n".join(sorted([first, second])) + "\n")

    shown = repo.korvex("baseline", "show", "latest")
    created = json.loads(repo.branch_file(f"suites/default/{second}.json"))["createdAt"]
    assert (shown.returncode, shown.stderr) == (0, "")
    assert shown.stdout == (
        f"\nBaseline {second[:12]} (suite \"default\")\n"
        f"- Created: {created}\n"
        "- Source: manual · push · refs/heads/main (https://github.example/o/r/actions/runs/42)\n"
        "- Trials: 3\n"
        "\nPer-config metrics:\n"
        "- gpt: 66.7% accuracy, $0.0300/success, p95 latency n/a\n"
        "\n")

    as_json = repo.korvex("baseline", "show", first[:8], "--json")
    assert as_json.stdout == json.dumps(json.loads(record), indent=2, ensure_ascii=False) + "\n"


def test_show_texts_for_missing_and_unusual_records(repo):
    repo.commit("first")
    cases = [
        (["pinned"], "Baseline show failed: No pinned baseline for suite \"default\".\n"),
        (["latest"], "Baseline show failed: No baseline found for suite \"default\".\n"),
        (["HEAD"], "Baseline show failed: No baselines branch \"korvex/baselines\" yet.\n"),
    ]
    for args, stderr in cases:
        done = repo.korvex("baseline", "show", *args)
        assert (done.returncode, done.stdout, done.stderr) == (1, "", stderr)

    # A config without a passing trial, and a source without any member.
    repo.korvex("baseline", "save", repo.results("r.json", trials("never", [False, False])))
    head = repo.git("rev-parse", "HEAD")
    for args, stderr in [
        (["Pinned"], 'Baseline show failed: Unknown commit "Pinned". Pass a full 40-character SHA.\n'),
        (["a" * 40], f'Baseline show failed: No saved baseline for {"a" * 12} in suite "default".\n'),
    ]:
        done = repo.korvex("baseline", "show", *args)
        assert (done.returncode, done.stderr) == (1, stderr)
    shown = repo.korvex("baseline", "show", "HEAD", "--suite", "default").stdout
    assert "- Source: manual\n" in shown
    assert "- never: 0.0% accuracy, no successful task, p95 latency n/a\n" in shown
    assert head[:12] in shown


# Text from outside with a line break before a workflow command, ESC, a C1 control and a
# right-to-left override, and how the messages show it.
HOSTILE = "x\n::error::forged\x1b[31m\x85\u202e"
SHOWN = "x\\n::error::forged\\x1b[31m\\x85<U+202E>"


def test_texts_from_outside_show_visibly(repo):
    first = repo.commit("first")
    results = repo.results("r.json", trial_records("c", [True, False], name=HOSTILE))
    done = repo.korvex("baseline", "save", results, "--strategy", HOSTILE,
                       env={"GITHUB_REF": HOSTILE})
    assert done.returncode == 0, done.stderr

    # The record's names and source, as `show` prints them.
    shown = repo.korvex("baseline", "show", first)
    assert shown.returncode == 0, shown.stderr
    assert f"- Source: {SHOWN} · {SHOWN}\n" in shown.stdout
    assert f"- {SHOWN}: 50.0% accuracy" in shown.stdout

    # Words from the command line in the failure messages.
    cases = [
        (["show", HOSTILE], f'Baseline show failed: Unknown commit "{SHOWN}". Pass a full '
                            "40-character SHA.\n"),
        (["list", "--branch", HOSTILE], f'Baseline list failed: Invalid branch name "{SHOWN}".\n'),
    ]
    for args, stderr in cases:
        done = repo.korvex("baseline", *args)
        assert (done.returncode, done.stderr) == (1, stderr)
    for raw in ("\n::", "\x1b", "\x85", "\u202e"):
        assert raw not in shown.stdout


def test_save_guards_and_warnings(repo):
    head = repo.commit("first")
    results = repo.results("r.json", trials("gpt", [True, False]))
    (repo.work / "stopped.json").write_text('{"complete": false}')
    (repo.work / "done.json").write_text('{"complete": true, "action": "CONTINUE"}')
    (repo.work / "broken.json").write_text("{")
    refusals = [
        (["--min-trials", "5"],
         "Only 2 trials (minimum 5); refusing to save a partial run as the baseline."),
        (["--status-file", "missing.json"], "Status file not found: missing.json."),
        (["--status-file", "broken.json"], "Could not parse status file: broken.json."),
        (["--status-file", "stopped.json"],
         "Run was not complete (stopped.json has complete: false); refusing to save a stopped or "
         "partial run as the baseline."),
        (["--expected-tasks", "3"],
         "Only 2 distinct taskIds (expected 3); refusing to save a partial run as the baseline."),
    ]
    for args, message in refusals:
        done = repo.korvex("baseline", "save", results, *args)
        assert (done.returncode, done.stdout, done.stderr) == \
            (1, "", f"Baseline save failed: {message}\n")
    assert repo.korvex("baseline", "list").stdout.startswith("No baselines")

    done = repo.korvex("baseline", "save", results, "--status-file", "done.json",
                       "--expected-tasks", "2")
    assert (done.returncode, done.stdout) == (0, saved_line(head, count=2))
    record = json.loads(repo.branch_file(f"suites/default/{head}.json"))
    assert (record["complete"], record["expectedTasks"]) == (True, 2)

    no_tasks = repo.results("n.json", trials("gpt", [True], with_tasks=False))
    done = repo.korvex("baseline", "save", no_tasks)
    assert done.returncode == 0
    assert done.stderr == "⚠️ No trial has a taskId; paired comparisons against this baseline " \
                          "will not be possible.\n"

    missing = repo.korvex("baseline", "save", "nowhere.json")
    assert missing.returncode == 1 and missing.stdout == ""
    assert "nowhere.json" in missing.stderr and "Baseline save failed" not in missing.stderr

    unknown = repo.korvex("baseline", "save", results, "--sha", "abc1234")
    assert unknown.stderr == \
        'Baseline save failed: Unknown commit "abc1234". Pass a full 40-character SHA.\n'

    # The commit already has a baseline (the save without task ids above): saying nothing would
    # let a second run overwrite the first unnoticed.
    again = repo.korvex("baseline", "save", results)
    assert (again.returncode, again.stdout) == (0, saved_line(head, count=2, replaced=True))
    fresh = repo.commit("second")
    first_save = repo.korvex("baseline", "save", results)
    assert first_save.stdout == saved_line(fresh, count=2)

    # Forty zeros name no commit; git and CI events write them for a branch not yet pushed.
    zero = "0" * 40
    for args in (["save", results, "--sha", zero], ["show", zero]):
        refused = repo.korvex("baseline", *args)
        assert (refused.returncode, refused.stdout) == (1, "")
        assert refused.stderr.endswith(
            f'"{zero}" is the all-zero commit id, which names no commit (git and CI events write '
            "it for a branch that does not exist yet). Pass the full 40-character SHA of a real "
            "commit.\n"), refused.stderr
    assert zero not in repo.korvex("baseline", "list").stdout


def test_save_under_a_ci_commit_needs_that_checkout(repo):
    first = repo.commit("first")
    second = repo.commit("second")
    results = repo.results("r.json", trials("gpt", [True, True, False]))

    # The work tree is at the second commit while the CI variable names the first: the results are
    # not the first commit's, so nothing is saved.
    for variable in ("GITHUB_SHA", "CI_COMMIT_SHA"):
        done = repo.korvex("baseline", "save", results, env={variable: first})
        assert (done.returncode, done.stdout) == (1, "")
        assert done.stderr == (
            f"Baseline save failed: the results were evaluated at HEAD {second}, but the "
            f"baseline would be saved under {first} ({variable}). Only the evaluation of a "
            "checkout of that commit can be saved as its baseline.\n")
    assert repo.korvex("baseline", "list").stdout.startswith("No baselines")

    # --sha says which commit the results are for: no check.
    done = repo.korvex("baseline", "save", results, "--sha", first, env={"GITHUB_SHA": second})
    assert (done.returncode, done.stdout) == (0, saved_line(first))

    # A detached HEAD at the named commit (a CI checkout) saves, an abbreviated sha included.
    repo.git("checkout", "--quiet", "--detach", first)
    done = repo.korvex("baseline", "save", results, env={"GITHUB_SHA": first[:10]})
    assert (done.returncode, done.stdout, done.stderr) == \
        (0, saved_line(first, replaced=True), "")


def test_diff_compares_two_records_and_never_gates(repo):
    outcomes = [True] * 20
    first = repo.commit("first")
    repo.korvex("baseline", "save", repo.results("a.json", trials("gpt", outcomes)))
    second = repo.commit("second")
    repo.korvex("baseline", "save",
                repo.results("b.json", trials("gpt", [False] * 10 + [True] * 10, cost=0.05)))
    done = repo.korvex("baseline", "diff", first, "latest")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == (
        f"\nPaired comparison vs baseline {first[:12]} [default] (20 shared tasks):\n"
        "- Accuracy: 100.0% → 50.0% (-50.0pp, 95% CI -70.0pp to -30.0pp) WORSE\n"
        "- Cost/Success: $0.0100 → $0.1000 (×10.00, 95% CI ×7.14–×16.67) WORSE\n"
        "  • Accuracy is significantly lower: -50.0pp (CI -70.0pp to -30.0pp), beyond the 2.0pp "
        "margin.\n"
        "  • Cost per successful task is significantly higher: ×10.00 (CI ×7.14–×16.67), beyond the "
        "+10% margin.\n")

    same = repo.korvex("baseline", "diff", second, second, "--config", "gpt")
    assert same.returncode == 0 and "WORSE" not in same.stdout

    unknown = repo.korvex("baseline", "diff", "a" * 40, second)
    assert unknown.stderr == \
        f'Baseline diff failed: No saved baseline for {"a" * 12} in suite "default".\n'
    missing_config = repo.korvex("baseline", "diff", first, second, "--config", "other")
    assert missing_config.returncode == 1 and "first baseline" in missing_config.stderr


def test_fetch_writes_the_nearest_records(repo):
    c1 = repo.commit("c1")
    done = repo.korvex("baseline", "fetch")
    assert (done.returncode, done.stderr) == \
        (1, "Baseline fetch failed: No baseline found within 500 commits of HEAD.\n")
    allowed = repo.korvex("baseline", "fetch", "--allow-missing")
    assert (allowed.returncode, allowed.stderr) == \
        (0, "⚠️ No baseline found within 500 commits of HEAD. Continuing without one.\n")
    assert not (repo.work / "korvex-baseline.json").exists()

    repo.korvex("baseline", "save", repo.results("a.json", trials("gpt", [True])))
    c2 = repo.commit("c2")
    repo.korvex("baseline", "save", repo.results("b.json", trials("gpt", [False, True])))
    repo.commit("c3")

    done = repo.korvex("baseline", "fetch", "--combine", "3")
    assert (done.returncode, done.stdout) == \
        (0, f"✔ Wrote 3 baseline trials from {c2[:12]}, {c1[:12]} → korvex-baseline.json\n")
    written = (repo.work / "korvex-baseline.json").read_text()
    assert json.loads(written) == [
        {**t, "model": "m", "provider": "p"} for t in
        trials("gpt", [False, True]) + trials("gpt", [True])]
    assert written.startswith("[\n  {\n") and not written.endswith("\n")

    far = repo.korvex("baseline", "fetch", "--max-depth", "1")
    head = repo.git("rev-parse", "HEAD")
    assert far.stderr == f"Baseline fetch failed: No baseline found within 1 commits of {head[:12]}.\n"
    pinned = repo.korvex("baseline", "fetch", "--pinned")
    assert pinned.stderr == "Baseline fetch failed: No pinned baseline.\n"
    no_dir = repo.korvex("baseline", "fetch", "--out", "missing/out.json")
    assert no_dir.stderr == "Baseline fetch failed: No such file or directory (os error 2)\n"
    assert not (repo.work / "missing").exists()


def test_pin_then_fetch_pinned(repo):
    c1 = repo.commit("c1")
    repo.korvex("baseline", "save", repo.results("a.json", trials("gpt", [True])))
    # An upper-case prefix is no commit id; when the prefix has no letter its upper-case form is
    # the id itself, so that row is left out.
    upper = [c1[:7].upper()] if c1[:7].upper() != c1[:7] else []
    for argument in ["", *upper, "HEAD", "0" * 7]:
        done = repo.korvex("baseline", "pin", argument)
        assert (done.returncode, done.stderr) == \
            (1, f'Baseline pin failed: No saved baseline for {argument} in suite "default".\n')
    done = repo.korvex("baseline", "pin", c1[:7])
    assert (done.returncode, done.stdout) == \
        (0, f'✔ Pinned {c1[:12]} as the anchor baseline for suite "default"\n')
    pin = repo.branch_file("suites/default/pinned.json")
    assert list(json.loads(pin)) == ["sha", "pinnedAt"] and json.loads(pin)["sha"] == c1
    assert repo.git("log", "-1", "--format=%s", "korvex/baselines", cwd=repo.origin) == \
        f"baseline(default): pin {c1[:12]}"
    repo.commit("c2")
    fetched = repo.korvex("baseline", "fetch", "--pinned", "--out", "pinned.json")
    assert fetched.stdout == f"✔ Wrote 1 baseline trials from {c1[:12]} → pinned.json\n"
    assert repo.korvex("baseline", "show", "pinned").returncode == 0


def test_promote_copies_pending_results_to_the_merge_commit(repo):
    head = repo.commit("pr head")
    results = repo.results("a.json", trials("gpt", [True, False]))
    env = {"GITHUB_EVENT_NAME": "pull_request", "GITHUB_REF": "refs/pull/7/merge"}
    assert repo.korvex("baseline", "save", results, "--suite", "nightly-pending",
                       "--strategy", "promote-pr", env=env).returncode == 0
    merge = repo.commit("merge")

    done = repo.korvex("baseline", "promote", head[:9], "--to", merge, "--suite", "nightly")
    assert (done.returncode, done.stdout, done.stderr) == \
        (0, f"✔ Promoted {head[:9]} → baseline for {merge[:12]} (2 trials)\n", "")
    record = json.loads(repo.branch_file(f"suites/nightly/{merge}.json"))
    assert record["source"] == {"strategy": "promote-pr", "event": "pull_request",
                                "ref": "refs/pull/7/merge"}
    assert len(record["trials"]) == 2
    assert repo.korvex("baseline", "list", "--suite", "nightly-pending").stdout == head + "\n"

    never = repo.korvex("baseline", "promote", merge, "--to", merge)
    assert never.stderr == \
        f'Baseline promote failed: No results saved for {merge[:12]} in suite "default-pending".\n'


def test_prune_keeps_the_newest_and_the_pinned(repo):
    assert repo.korvex("baseline", "prune", "--keep", "1").stdout == \
        'No baselines for suite "default" on korvex/baselines.\n'
    commits = []
    for index in range(3):
        commits.append(repo.commit(f"c{index}"))
        repo.korvex("baseline", "save", repo.results("r.json", trials("gpt", [True])))
    newest_first = list(reversed(commits))

    negative = repo.korvex("baseline", "prune", "--keep", "-1")
    assert (negative.returncode, negative.stderr) == \
        (1, 'Baseline prune failed: --keep must be a non-negative integer, got "-1".\n')
    nothing = repo.korvex("baseline", "prune", "--keep", "5")
    assert nothing.stdout == "✔ Nothing to prune: 3 record(s) already at or below --keep 5.\n"

    tip = repo.git("rev-parse", "korvex/baselines", cwd=repo.origin)
    dry = repo.korvex("baseline", "prune", "--keep", "1", "--dry-run")
    assert dry.stdout == (
        '\nWould remove 2 record(s) from suite "default", keeping 1:\n'
        f"  - {newest_first[1]}\n  - {newest_first[2]}\n  = {newest_first[0]} (kept)\n"
        "\n(dry run: no commit was written)\n")
    assert repo.git("rev-parse", "korvex/baselines", cwd=repo.origin) == tip

    assert repo.korvex("baseline", "pin", commits[0]).returncode == 0
    done = repo.korvex("baseline", "prune", "--keep", "0")
    new_tip = repo.git("rev-parse", "korvex/baselines", cwd=repo.origin)
    assert done.stdout == (
        '\nRemoved 2 record(s) from suite "default", keeping 1:\n'
        f"  - {newest_first[0]}\n  - {newest_first[1]}\n  = {commits[0]} (kept)\n"
        f"\n✔ Pruned in {new_tip[:12]} → korvex/baselines\n")
    assert repo.korvex("baseline", "list").stdout == commits[0] + "\n"
    assert repo.git("log", "-1", "--format=%s", "korvex/baselines", cwd=repo.origin) == \
        "baseline(default): prune 2 record(s), keep 0"


def test_outside_values_never_become_git_options(repo, tmp_path):
    repo.commit("first")
    results = repo.results("r.json", trials("gpt", [True]))
    marker = tmp_path / "injected"
    hostile_remote = f"--upload-pack=touch {marker}"
    for args in (["list"], ["fetch"], ["save", results], ["show", "HEAD"], ["pin", "abc"]):
        done = repo.korvex("baseline", *args, f"--remote={hostile_remote}")
        assert done.returncode == 1
        assert f'Invalid git remote "{hostile_remote}"' in done.stderr
    assert repo.korvex("baseline", "save", results).returncode == 0
    for args in (["show", "--", f"--output={marker}"], ["diff", "HEAD", "--", f"--output={marker}"],
                 ["save", results, f"--sha=--output={marker}"],
                 ["fetch", f"--base=--output={marker}"],
                 ["promote", "--to", "HEAD", "--", f"--output={marker}"],
                 ["promote", "HEAD", f"--to=--output={marker}", "--from-suite", "default"]):
        done = repo.korvex("baseline", *args)
        assert done.returncode == 1 and "Unknown commit" in done.stderr
    assert not marker.exists()

    for suite in (".", "..", "a/b"):
        done = repo.korvex("baseline", "list", "--suite", suite)
        assert done.stderr == \
            f'Baseline list failed: Invalid suite name "{suite}" (letters, digits, . _ - only).\n'
    bad_branch = repo.korvex("baseline", "list", "--branch", "x..y")
    assert bad_branch.stderr == 'Baseline list failed: Invalid branch name "x..y".\n'


def test_store_push_skips_the_users_hooks_and_survives_a_locked_ref(repo, tmp_path):
    """The remote's ref is locked for the first push (as by a concurrent push): tried again."""
    repo.commit("first")
    hook_marker = tmp_path / "hook-ran"
    hooks = repo.work / ".git" / "hooks"
    (hooks / "pre-push").write_text(f"#!/bin/sh\ntouch '{hook_marker}'\nexit 1\n")
    (hooks / "pre-push").chmod(0o755)
    count = tmp_path / "pushes"
    receive = repo.origin / "hooks" / "pre-receive"
    receive.write_text(f"#!/bin/sh\necho x >> '{count}'\nmkdir -p refs/heads/korvex\n"
                       f"if [ $(wc -l < '{count}') -gt 1 ]; then rm refs/heads/korvex/baselines.lock;"
                       f" else touch refs/heads/korvex/baselines.lock; fi\n")
    receive.chmod(0o755)
    done = repo.korvex("baseline", "save", repo.results("r.json", trials("gpt", [True])),
                       "--strategy", "merge-queue")
    assert done.returncode == 0, done.stderr
    assert count.read_text() == "x\nx\n"
    assert not hook_marker.exists()


def test_unreachable_remote_hidden_credentials_and_missing_git(repo, tmp_path):
    repo.commit("first")
    remote = str(tmp_path / "nowhere.git")
    done = repo.korvex("baseline", "list", "--remote", remote)
    assert done.stderr == f'Baseline list failed: Cannot reach git remote "{remote}" to read baselines.\n'

    secret = "https://user:token@127.0.0.1:1/repo.git?access_token=abc"
    done = repo.korvex("baseline", "list", "--remote", secret, env={"GIT_TERMINAL_PROMPT": "0"})
    assert done.stderr == ('Baseline list failed: Cannot reach git remote '
                           '"https://***@127.0.0.1:1/repo.git?***" to read baselines.\n')

    empty = tmp_path / "empty-path"
    empty.mkdir()
    done = repo.korvex("baseline", "list", env={"PATH": str(empty)})
    assert (done.returncode, done.stderr) == \
        (1, "Baseline list failed: Failed to run git: No such file or directory (os error 2)\n")


def start_save(repo, work, results, *args):
    return subprocess.Popen(
        [*KORVEX_MAIN, "baseline", "save", results, *args],
        cwd=work, env=repo.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_simultaneous_saves_all_land(repo):
    """Saves started at the same moment, in separate clones and in one shared clone, all land:
    a rejected push or a fetch that collides with another save's is tried again after a pause."""
    repo.commit("first")
    repo.git("push", "--quiet", "origin", "main")
    clones = []
    for index in range(4):
        work = repo.root / f"clone{index}"
        repo.git("clone", "--quiet", str(repo.origin), str(work), cwd=repo.root)
        repo.git("commit", "--quiet", "--allow-empty", "-m", f"job {index}", cwd=work)
        (work / "r.json").write_text(json.dumps(trials(f"c{index}", [True, False])))
        clones.append(work)
    repo.results("r.json", trials("shared", [True]))
    saves = [start_save(repo, work, "r.json") for work in clones]
    saves += [start_save(repo, repo.work, "r.json", "--suite", f"s{index}") for index in range(4)]
    for save in saves:
        out, err = save.communicate(timeout=120)
        assert (save.returncode, err) == (0, ""), out
    expected = {f"suites/default/{repo.git('rev-parse', 'HEAD', cwd=work)}.json" for work in clones}
    expected |= {f"suites/s{index}/{repo.git('rev-parse', 'HEAD')}.json" for index in range(4)}
    listing = repo.git("ls-tree", "-r", "--name-only", "korvex/baselines", cwd=repo.origin)
    assert set(listing.splitlines()) == expected
    assert len(repo.git("rev-list", "korvex/baselines", cwd=repo.origin).splitlines()) == 8
    assert not [p for p in repo.root.iterdir() if p.name.startswith("korvex-baseline-")]


def test_a_push_the_remote_refuses_is_reported_at_once(repo):
    first = repo.commit("first")
    receive = repo.origin / "hooks" / "pre-receive"
    receive.write_text("#!/bin/sh\necho 'pushes to this branch need a review' >&2\nexit 1\n")
    receive.chmod(0o755)
    started = time.monotonic()
    done = repo.korvex("baseline", "save", repo.results("r.json", trials("gpt", [True])))
    assert time.monotonic() - started < 10
    assert (done.returncode, done.stdout) == (1, "")
    lines = done.stderr.splitlines()
    assert lines[0] == ("Baseline save failed: The remote refused the push to korvex/baselines "
                        "(pre-receive hook declined); git said:"), done.stderr
    assert lines[1].rstrip() == "  | remote: pushes to this branch need a review", done.stderr
    assert repo.git("for-each-ref", cwd=repo.origin) == ""
    assert repo.git("for-each-ref", "refs/korvex") == ""
    assert first


@pytest.mark.parametrize("hook, exit_code, lands", [
    ("post-receive", 0, True),
    ("pre-receive", 0, True),
    ("pre-receive", 1, False),
], ids=["post-receive", "pre-receive-accepts", "pre-receive-declines"])
def test_a_save_interrupted_while_its_push_is_in_flight_tells_what_landed(repo, tmp_path, hook,
                                                                          exit_code, lands):
    """SIGTERM while the remote runs its hook: the push finishes, and the save says "Saved" with
    the local ref on the remote's tip, or says that the push did not land."""
    first = repo.commit("first")
    marker = tmp_path / "hook-started"
    script = repo.origin / "hooks" / hook
    script.write_text(f"#!/bin/sh\ntouch '{marker}'\nsleep 2\nexit {exit_code}\n")
    script.chmod(0o755)
    results = repo.results("r.json", trials("gpt", [True, False, True]))
    save = subprocess.Popen([*KORVEX_MAIN, "baseline", "save", results], cwd=repo.work,
                            env=repo.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not marker.exists():
        assert save.poll() is None and time.monotonic() < deadline, save.communicate()
        time.sleep(0.01)
    save.send_signal(signal.SIGTERM)
    out, err = save.communicate(timeout=60)
    # A receiving side that outlived the save would land its ref now.
    time.sleep(2.5)
    remote = repo.git("for-each-ref", "--format=%(objectname)", "refs/heads/korvex/baselines",
                      cwd=repo.origin)
    local = repo.git("for-each-ref", "--format=%(objectname)", "refs/korvex/baselines")
    assert local == remote
    if lands:
        assert (save.returncode, out, err) == (0, saved_line(first), "")
        assert remote
    else:
        assert (save.returncode, out) == (128 + signal.SIGTERM, "")
        assert err == ("Interrupted while pushing to korvex/baselines: the push did not land, and "
                       "the branch is as it was.\n")
        assert remote == ""
