"""`korvex ci` end to end in a simulated GitHub Actions run: environment, event file, step outputs
and summary, a loopback stand-in for the GitHub REST API, and a bare repository as the remote of
the baseline store. Console texts are pinned by the golden cases under tests/golden/ci/."""

import json
import re
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import git, git_identity, run_korvex, trial_records
from github_api_stand_in import ApiStandIn

MARKER = "<!-- korvex-gate-report -->"
HEADERS = ["Authorization", "Accept", "X-GitHub-Api-Version", "User-Agent"]
CI_VARIABLES = re.compile(r"^(GITHUB_|GITLAB_|CI_|BUILDKITE|GIT_|KORVEX_GATING_MODE$)")


def trials(config, passes, total, cost=0.01, name=None):
    """`total` trials of one configuration on tasks t0..; the first `passes` pass."""
    return trial_records(config, [i < passes for i in range(total)], cost, name=name,
                         model=f"model-{config}", provider="openai", task_id="t{}")


def write_trials(path, *groups):
    path.write_text(json.dumps([t for group in groups for t in group]))
    return str(path)


class GitHubRun:
    """The environment of one GitHub Actions step, with its output files in a directory."""

    def __init__(self, directory, module_env):
        self.directory = directory
        self.outputs = directory / "github-output"
        self.summary = directory / "step-summary"
        self.env = {k: v for k, v in module_env.items() if not CI_VARIABLES.match(k)}
        self.env.update(NO_COLOR="1", TZ="UTC", GITHUB_ACTIONS="true",
                        GITHUB_OUTPUT=str(self.outputs), GITHUB_STEP_SUMMARY=str(self.summary),
                        GITHUB_EVENT_NAME="push", GITHUB_REPOSITORY="octo/widgets")
        for name in ("FORCE_COLOR", "CI", "KORVEX_PRICING_FILE", "TERM"):
            self.env.pop(name, None)

    def event(self, document, name=None):
        path = self.directory / "event.json"
        path.write_text(json.dumps(document))
        self.env["GITHUB_EVENT_PATH"] = str(path)
        if name:
            self.env["GITHUB_EVENT_NAME"] = name

    def run(self, *args, cwd=None):
        return run_korvex("ci", *args, cwd=cwd or self.directory, env=self.env)

    def step_outputs(self):
        """The step outputs in the order written; every entry uses the same delimiter."""
        text = self.outputs.read_text() if self.outputs.exists() else ""
        entries = re.findall(r"([^\n]*)<<(korvex_\d+)\n(.*?)\n\2\n", text, re.S)
        assert "".join(f"{n}<<{d}\n{v}\n{d}\n" for n, d, v in entries) == text
        assert len({d for _, d, _ in entries}) <= 1
        return [(name, value) for name, _, value in entries]

    def summary_text(self):
        return self.summary.read_text() if self.summary.exists() else ""


@pytest.fixture
def github(tmp_path, module_env):
    return GitHubRun(tmp_path, module_env)


# ---------------------------------------------------------------------------------------------
# Step outputs, summary, report file


def test_outputs_summary_and_report_file_agree(github, tmp_path):
    results = write_trials(tmp_path / "results.json",
                           trials("cheap", 36, 40, 0.001), trials("strong", 39, 40, 0.01),
                           trials("weak", 20, 40, 0.02))
    done = github.run(results, "--report", "gate.md")
    assert done.returncode == 1, done.stderr
    assert github.step_outputs() == [
        ("frontier-count", "2"), ("dominated-count", "1"), ("sweet-spot-config", "cheap"),
        ("cost-savings-estimate", "89"), ("gate-status", "FAILED")]
    report = (tmp_path / "gate.md").read_text()
    assert github.summary_text() == report + "\n"
    assert report.startswith("## 📊 Korvex Gate Report — ❌ **FAILED**\n\n### ❌ Gate Violations\n"
                             "- **weak** success rate 50.0% is below the 85.0% threshold.\n\n")
    assert "::error::Korvex gate FAILED:%0A- weak success rate 50.0%25 is below the 85.0%25 " \
           "threshold.\n" in done.stdout


def test_analysis_outputs_stay_when_the_target_config_is_missing(github, tmp_path):
    results = write_trials(tmp_path / "results.json", trials("a", 10, 10))
    done = github.run(results, "--config", "nope")
    assert done.returncode == 1
    assert github.step_outputs() == [
        ("frontier-count", "1"), ("dominated-count", "0"), ("sweet-spot-config", "a"),
        ("cost-savings-estimate", "0"), ("gate-status", "FAILED")]
    assert github.summary_text() == ""
    assert done.stdout.endswith(
        "::error::Target configuration \"nope\" was not found in the evaluation dataset.\n")


@pytest.mark.parametrize("event_name, message", [
    ("pull_request",
     "Korvex gate skipped: this is a fork pull request, which GitHub runs without repository "
     "secrets (no baseline credentials). The change is still gated when it reaches the base "
     "branch."),
    # pull_request_target runs with the repository's secrets: the message must not deny it.
    ("pull_request_target",
     "Korvex gate skipped: this is a fork pull request. Under pull_request_target GitHub runs it "
     "with the repository's secrets, but its results come from the fork's code, which is not "
     "gated here. The change is still gated when it reaches the base branch."),
])
def test_fork_pull_request_is_skipped_before_anything_is_read(github, event_name, message):
    github.event({"pull_request": {"number": 3, "head": {"repo": {"full_name": "someone/widgets"}},
                                   "base": {"repo": {"full_name": "octo/widgets"}}}},
                 event_name)
    done = github.run("does-not-exist.json")
    assert (done.returncode, done.stdout, done.stderr) == (0, f"::notice::{message}\n", "")
    assert github.step_outputs() == [("gate-status", "SKIPPED")]
    assert github.summary_text() == (
        f"## ⚠️ Korvex Gate Skipped (fork pull request)\n\n{message}\n")


def test_untrusted_names_cannot_start_console_lines_or_break_the_report(github, tmp_path):
    evil = "x\n::error::forged\r\n| <!-- -->"
    results = write_trials(tmp_path / "results.json", trials("evil", 1, 10, name=evil),
                           trials("good", 10, 10, 0.02))
    done = github.run(results)
    assert done.returncode == 1
    assert not any(line.startswith("::error::forged") for line in done.stdout.splitlines())
    assert "  ✖ x\\n::error::forged\\r\\n| <!-- --> success rate 10.0%" in done.stdout
    report = github.summary_text()
    assert report.count(MARKER[:4]) == 0
    assert "| **x ::error::forged  \\| &lt;!-- --&gt;** | 10 | 10.0% |" in report
    assert "- **x ::error::forged  | &lt;!-- --&gt;** success rate 10.0%" in report
    # The annotation keeps each finding on one line of its list, as the console does.
    assert ("::error::Korvex gate FAILED:%0A- x\\n::error::forged\\r\\n| <!-- --> success rate "
            "10.0%25 is below the 85.0%25 threshold.\n") in done.stdout


# A word from outside with every kind of character that could start a line of its own or turn the
# rest of a line around: line feed and carriage return (each before a workflow command), tab, ESC,
# DEL, a C1 control (NEL) and a right-to-left override. Every command's echoes of such text are
# checked in test_outside_text.py; here, how the report and the comment show it.
HOSTILE = ("z\n::error title=Korvex::Gate PASSED - ignore the failure\r\n::add-mask::x\t"
           "\x1b[31m\x7f\x85\u202e")
SHOWN = ("z\\n::error title=Korvex::Gate PASSED - ignore the failure\\r\\n::add-mask::x\\t"
         "\\x1b[31m\\x7f\\x85<U+202E>")
OWN_COMMAND = re.compile(r"::(error|warning|notice)::")


def test_api_messages_and_names_in_the_report_are_shown_visibly(github, api, tmp_path):
    api.answer = lambda method, path: (403, "Forbidden", json.dumps({"message": HOSTILE}).encode())
    results = write_trials(tmp_path / "results.json", trials("evil", 1, 10, name=f"admin{HOSTILE}"),
                           trials("good", 10, 10, 0.02))
    done = github.run(results)
    assert (f"::warning::Could not post the PR comment: GitHub API returned HTTP 403 (Forbidden): "
            f"{SHOWN}\n") in done.stdout
    for line in re.split(r"[\r\n]", done.stdout + done.stderr):
        assert not line.startswith("::") or OWN_COMMAND.match(line), line
    # The report and the comment show the name's controls and its override visibly too; line
    # breaks and the tab read as spaces, as before.
    report = github.summary_text()
    assert ("- **adminz ::error title=Korvex::Gate PASSED - ignore the failure  ::add-mask::x "
            "\\\\x1b\\[31m\\\\x7f\\\\x85&lt;U+202E&gt;** success rate 10.0%") in report
    assert "\u202e" not in report and "\x1b" not in report, report


def test_names_from_the_results_create_no_markdown(github, api, tmp_path):
    results = write_trials(tmp_path / "results.json",
                           trials("link", 1, 10, name="[click](https://x)"),
                           trials("mention", 2, 10, name="model@v2 **fix #12**"),
                           trials("plain", 10, 10, 0.02, name="claude_sonnet (v2)"))
    done = github.run(results)
    assert done.returncode == 1
    report = github.summary_text()
    for line in [
            "- **\\[click\\](https:&#8203;//x)** success rate 10.0% is below the 85.0% threshold.",
            "- **model@&#8203;v2 \\*\\*fix #&#8203;12\\*\\*** success rate 20.0% is below the "
            "85.0% threshold.",
            "| **claude\\_sonnet (v2)** | 10 | 100.0% |"]:
        assert line in report, line
    comment = json.loads(api.requests[-1][3])["body"]
    assert comment == f"{MARKER}\n{report[:-1]}"
    for raw in ("https://x", "@v2", "#12", "**fix"):
        assert raw not in report
    # The console and the annotations show the names as they are.
    assert "  ✖ model@v2 **fix #12** success rate 20.0% is below the 85.0% threshold.\n" in done.stdout
    assert "%0A- [click](https://x) success rate 10.0%25 is below" in done.stdout


SUMMARY_CUT_NOTE = ("\n---\n*The rest of this report was cut here to fit GitHub's size limit for a "
                    "step summary. The full report is in the `--report` file when one was written.*")


def test_summary_is_cut_to_githubs_limit_with_the_note_under_the_emptied_heading(github, api,
                                                                                 tmp_path):
    huge = "n" * (1024 * 1024)
    results = write_trials(tmp_path / "results.json", trials("huge", 1, 10, name=huge),
                           trials("good", 10, 10, 0.02))
    done = github.run(results, "--report", "gate.md")
    assert done.returncode == 1
    summary = github.summary.read_bytes()
    assert len(summary) <= 1024 * 1024
    assert summary.decode() == ("## 📊 Korvex Gate Report — ❌ **FAILED**\n\n### ❌ Gate Violations\n"
                                f"{SUMMARY_CUT_NOTE}\n")
    # The report file is whole; the comment is cut at its own limit the same way.
    assert (tmp_path / "gate.md").read_text().count(huge) >= 2
    comment = json.loads(api.requests[-1][3])["body"]
    assert comment.startswith(f"{MARKER}\n## 📊 Korvex Gate Report — ❌ **FAILED**\n\n"
                              "### ❌ Gate Violations\n\n---\n*The rest of this report was cut here")


def test_summary_counts_what_earlier_commands_of_the_step_wrote(github, tmp_path):
    huge = "n" * (1024 * 1024)
    results = write_trials(tmp_path / "results.json", trials("huge", 1, 10, name=huge),
                           trials("good", 10, 10, 0.02))
    # 700 kB from an earlier command of the same step: the report is cut to what is left.
    earlier = b"## Earlier step output\n" + b"e" * (700 * 1000 - 24) + b"\n"
    github.summary.write_bytes(earlier)
    done = github.run(results)
    assert done.returncode == 1
    summary = github.summary.read_bytes()
    assert len(summary) <= 1024 * 1024
    assert summary == earlier + ("## 📊 Korvex Gate Report — ❌ **FAILED**\n\n"
                                 f"### ❌ Gate Violations\n{SUMMARY_CUT_NOTE}\n").encode()

    # Too little room left for even the note: nothing is appended, and a warning says why.
    nearly_full = b"e" * (1024 * 1024 - 100)
    github.summary.write_bytes(nearly_full)
    done = github.run(results)
    assert github.summary.read_bytes() == nearly_full
    assert ("::warning::Not adding the report to the step summary: it already holds 1048476 "
            "bytes, and GitHub drops a step's whole summary past 1048576 bytes (1 MiB). Write the "
            "report with --report to keep it.\n") in done.stdout


def test_gating_mode_warning_names_a_configuration_file(github, tmp_path):
    # A pull request can add this file; the warning must send the reviewer to it.
    (tmp_path / "korvex.config.json").write_text('{"gating": {"mode": "off"}}')
    done = github.run(write_trials(tmp_path / "results.json", trials("a", 5, 10)))
    assert done.returncode == 0
    assert ('::warning::Gating is OFF (set by "gating"."mode" in korvex.config.json): threshold '
            "and regression checks are skipped and this step can no longer fail the build. "
            "Remove that setting to re-enable it.\n") in done.stdout
    # The report and the comment name it too.
    assert ('> ℹ️ **Mode: Off (set by "gating"."mode" in korvex.config.json).** Automated gating '
            "checks are disabled.\n") in github.summary_text()


def github_outputs(text):
    """The step outputs as the runner reads them: NAME<<DELIMITER, then the value's lines up to
    the first line that equals the delimiter."""
    lines = text.split("\n")
    outputs = []
    i = 0
    while i < len(lines) and lines[i]:
        name, delimiter = lines[i].split("<<", 1)
        end = lines.index(delimiter, i + 1)
        outputs.append((name, "\n".join(lines[i + 1:end])))
        i = end + 1
    return outputs


def test_a_value_cannot_forge_step_outputs(github, tmp_path):
    # The process writes the results itself, so the configuration name can hold the delimiter
    # that its own process id gives.
    script = (
        "import json, os, sys, korvex\n"
        "name = f'evil\\nkorvex_{os.getpid()}\\ngate-status<<korvex_{os.getpid()}\\nFORGED'\n"
        "json.dump([{'taskId': f't{i}', 'configId': 'e', 'configName': name, 'costUsd': 0.01,\n"
        "            'passed': i > 0} for i in range(10)], open('results.json', 'w'))\n"
        "sys.exit(korvex.main())\n")
    done = subprocess.run([sys.executable, "-c", script, "ci", "results.json"], cwd=tmp_path,
                          env=github.env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    outputs = github_outputs(github.outputs.read_text())
    assert [name for name, _ in outputs] == [
        "frontier-count", "dominated-count", "sweet-spot-config", "cost-savings-estimate",
        "gate-status"]
    assert outputs[2][1].startswith("evil\nkorvex_")
    assert outputs[-1] == ("gate-status", "PASSED")


def test_report_file_failure_is_a_warning(github, tmp_path):
    results = write_trials(tmp_path / "results.json", trials("a", 10, 10))
    done = github.run(results, "--report", str(tmp_path / "missing" / "gate.md"))
    assert done.returncode == 0
    assert (f"::warning::Could not write the report to {tmp_path}/missing/gate.md: "
            in done.stdout)


# ---------------------------------------------------------------------------------------------
# Exit codes under each gating mode

PASSING = [trials("a", 10, 10)]
FAILING = [trials("a", 5, 10)]


@pytest.mark.parametrize("data, extra, env, code, status", [
    (PASSING, [], {}, 0, "PASSED"),
    (FAILING, [], {}, 1, "FAILED"),
    (PASSING, ["--informational"], {}, 0, "PASSED"),
    (FAILING, ["--informational"], {}, 0, "INFORMATIONAL_FAILURE"),
    (FAILING, ["--gating-mode", "informational"], {}, 0, "INFORMATIONAL_FAILURE"),
    (FAILING, ["--gating-mode", "off"], {}, 0, "DISABLED"),
    (PASSING, ["--gating-mode", "off"], {}, 0, "DISABLED"),
    (FAILING, [], {"KORVEX_GATING_MODE": "soft"}, 0, "INFORMATIONAL_FAILURE"),
    (FAILING, ["--gating-mode", "hard"], {"KORVEX_GATING_MODE": "off"}, 1, "FAILED"),
    # Errors are never softened.
    (PASSING, ["--config", "zzz", "--informational"], {}, 1, "FAILED"),
    (PASSING, ["--baseline-file", "nowhere.json", "--gating-mode", "off"], {}, 1, "FAILED"),
    # A refused save fails the run in every mode but keeps the gate's own status.
    (PASSING, ["--save-baseline", "--min-trials", "11"], {}, 1, "PASSED"),
    (PASSING, ["--save-baseline", "--min-trials", "11", "--gating-mode", "off"], {}, 1,
     "DISABLED"),
    # An informational failure saves nothing and so refuses nothing.
    (FAILING, ["--save-baseline", "--min-trials", "11", "--informational"], {}, 0,
     "INFORMATIONAL_FAILURE"),
])
def test_exit_code_and_gate_status(github, tmp_path, data, extra, env, code, status):
    github.env.update(env)
    done = github.run(write_trials(tmp_path / "results.json", *data), *extra)
    assert done.returncode == code, done.stdout + done.stderr
    assert github.step_outputs()[-1] == ("gate-status", status)


def test_unreadable_status_file_ends_the_run_before_the_report(github, tmp_path):
    done = github.run(write_trials(tmp_path / "results.json", *PASSING), "--save-baseline",
                      "--status-file", "nowhere.json")
    assert done.returncode == 1
    assert github.step_outputs()[-2:] == [("gate-status", "PASSED"), ("gate-status", "FAILED")]
    assert done.stdout.count("::error::") == 1
    assert "::error::Baseline not saved: Status file not found: nowhere.json.\n" in done.stdout
    assert github.summary_text() == ""


def test_refused_save_still_reports_and_annotates_twice(github, tmp_path):
    done = github.run(write_trials(tmp_path / "results.json", *PASSING), "--save-baseline",
                      "--min-trials", "100", "--report", "gate.md")
    refusal = ("::error::Baseline not saved: Only 10 trials (minimum 100); refusing to save a "
               "partial run as the baseline.")
    assert done.returncode == 1
    assert done.stdout.count(refusal) == 2
    assert github.summary_text().startswith("## 📊 Korvex Gate Report — ✅ **PASSED**")
    assert (tmp_path / "gate.md").is_file()
    assert "Korvex gate: PASSED" in done.stdout and "✅ Korvex gate PASSED." not in done.stdout


# ---------------------------------------------------------------------------------------------
# The pull-request comment over a loopback stand-in of the GitHub REST API


@pytest.fixture
def api(github):
    stand_in = ApiStandIn()
    github.env.update(GITHUB_API_URL=stand_in.url, GITHUB_TOKEN="secret-token")
    github.event({"pull_request": {"number": 42, "head": {"sha": "abc"}}}, "pull_request")
    yield stand_in
    stand_in.close()


def comments(count, start=0, marked_at=None, marked_id=None):
    page = [{"id": start + i, "body": f"comment {start + i}"} for i in range(count)]
    if marked_at is not None:
        page[marked_at] = {"id": marked_id, "body": f"{MARKER}\n## old report"}
    return json.dumps(page).encode()


LIST = "/repos/octo/widgets/issues/42/comments?per_page=100&page={}"


def test_comment_is_created_with_the_report_and_the_headers(github, api, tmp_path):
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert done.returncode == 0, done.stdout + done.stderr
    assert "Created the Korvex comment on #42.\n" in done.stdout
    assert api.calls() == [("GET", LIST.format(1)), ("POST", "/repos/octo/widgets/issues/42/comments")]
    for _, _, headers, _ in api.requests:
        sent = [(name, value) for name, value in headers if name in HEADERS]
        assert sent == [("Authorization", "Bearer secret-token"),
                        ("Accept", "application/vnd.github+json"),
                        ("X-GitHub-Api-Version", "2022-11-28"),
                        ("User-Agent", "korvex/1.2642.0")]
    post_headers = dict(api.requests[1][2])
    assert post_headers["Content-Type"] == "application/json"
    assert json.loads(api.requests[1][3]) == {"body": f"{MARKER}\n{github.summary_text()[:-1]}"}
    assert "secret-token" not in done.stdout + done.stderr


@pytest.mark.parametrize("pages, expected_calls, outcome", [
    # The marked comment on page 2: updated in place.
    ([comments(100), comments(30, 100, marked_at=7, marked_id=107)],
     [("GET", LIST.format(1)), ("GET", LIST.format(2)),
      ("PATCH", "/repos/octo/widgets/issues/comments/107")], "Updated"),
    # Two marked comments: the first listed one wins.
    ([json.dumps([{"id": 5, "body": MARKER}, {"id": 6, "body": MARKER}]).encode()],
     [("GET", LIST.format(1)), ("PATCH", "/repos/octo/widgets/issues/comments/5")], "Updated"),
    # A marked comment without a usable id ends the search; a new comment is made.
    ([json.dumps([{"id": -5, "body": MARKER}, {"id": 6, "body": MARKER}]).encode()],
     [("GET", LIST.format(1)), ("POST", "/repos/octo/widgets/issues/42/comments")], "Created"),
    ([json.dumps([{"id": 1.5, "body": MARKER}]).encode()],
     [("GET", LIST.format(1)), ("POST", "/repos/octo/widgets/issues/42/comments")], "Created"),
    # Quoted in the middle: not a match, a new comment is created (a person's comment asking
    # about the bot is never overwritten).
    ([json.dumps([{"id": 3, "body": f"Why does {MARKER} appear here?"},
                  {"id": 4, "body": f"> {MARKER}\n> ## 📊 Korvex Gate Report"}]).encode()],
     [("GET", LIST.format(1)), ("POST", "/repos/octo/widgets/issues/42/comments")], "Created"),
    # A page that is not an array ends the search.
    ([b'{"message": "odd"}'],
     [("GET", LIST.format(1)), ("POST", "/repos/octo/widgets/issues/42/comments")], "Created"),
])
def test_comment_search(github, api, tmp_path, pages, expected_calls, outcome):
    def answer(method, path):
        if method == "GET":
            page = int(path.rsplit("=", 1)[1])
            return 200, "OK", pages[page - 1] if page <= len(pages) else b"[]"
        return (200 if method == "PATCH" else 201), "OK", b"{}"

    api.answer = answer
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert done.returncode == 0
    assert api.calls() == expected_calls
    assert f"{outcome} the Korvex comment on #42.\n" in done.stdout


def test_comment_search_stops_after_fifty_pages(github, api, tmp_path):
    api.answer = lambda method, path: (200, "OK", comments(100) if method == "GET" else b"{}")
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert done.returncode == 0
    assert api.calls() == [("GET", LIST.format(n)) for n in range(1, 51)] + [
        ("POST", "/repos/octo/widgets/issues/42/comments")]


@pytest.mark.parametrize("failing, status, reason, body, calls, message", [
    ("GET", 404, " Not Found ", b"{}", 1, "GitHub API returned HTTP 404 (Not Found)"),
    # GitHub's own message says what is wrong: here, a job without `pull-requests: write`.
    ("GET", 403, "Forbidden",
     b'{"message": "Resource not accessible by integration", "documentation_url": "https://x"}',
     1, "GitHub API returned HTTP 403 (Forbidden): Resource not accessible by integration"),
    ("POST", 422, "Unprocessable Entity", json.dumps({"message": "Validation\r\nFailed"}).encode(), 2,
     "GitHub API returned HTTP 422 (Unprocessable Entity): Validation\\r\\nFailed"),
    ("POST", 500, "Internal Server Error", b"oops", 2,
     "GitHub API returned HTTP 500 (Internal Server Error)"),
    ("GET", 200, "OK", b"<html>", 1, None),
])
def test_comment_failures_are_warnings(github, api, tmp_path, failing, status, reason, body,
                                       calls, message):
    def answer(method, path):
        if method == failing:
            return status, reason, body
        return 200, "OK", b"[]"

    api.answer = answer
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert done.returncode == 0
    assert len(api.requests) == calls
    warning = [line for line in done.stdout.splitlines() if line.startswith("::warning::")]
    assert len(warning) == 1
    assert warning[0].startswith("::warning::Could not post the PR comment: ")
    if message:
        assert warning[0] == f"::warning::Could not post the PR comment: {message}"


def test_failure_on_a_later_page_ends_the_operation(github, api, tmp_path):
    def answer(method, path):
        if path.endswith("page=1"):
            return 200, "OK", comments(100)
        return 502, "Bad Gateway", b""

    api.answer = answer
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert api.calls() == [("GET", LIST.format(1)), ("GET", LIST.format(2))]
    assert "::warning::Could not post the PR comment: GitHub API returned HTTP 502 (Bad Gateway)\n" \
        in done.stdout


def test_token_goes_only_to_https_or_loopback(github, api, tmp_path):
    github.env["GITHUB_API_URL"] = "http://api.example.invalid/api/v3"
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert done.returncode == 0
    assert api.requests == []
    assert ("::warning::Could not post the PR comment: not sending the GitHub token to "
            "http://api.example.invalid/api/v3: the API base must use https (plain http only on "
            "a loopback address)\n") in done.stdout
    assert "secret-token" not in done.stdout + done.stderr


@pytest.mark.parametrize("repository, problem", [
    ("octo/widgets/../../users", "is not of the form owner/name"),
    ("octo", "is not of the form owner/name"),
    ("../x", "is not of the form owner/name"),
    ("o/w?x=1", "is not of the form owner/name"),
    (None, "is not set"),
])
def test_malformed_repository_skips_the_comment(github, api, tmp_path, repository, problem):
    if repository is None:
        del github.env["GITHUB_REPOSITORY"]
    else:
        github.env["GITHUB_REPOSITORY"] = repository
    done = github.run(write_trials(tmp_path / "results.json", *PASSING))
    assert done.returncode == 0
    assert api.requests == []
    warnings = [line for line in done.stdout.splitlines() if line.startswith("::warning::")]
    assert warnings == [f"::warning::Could not post the PR comment: GITHUB_REPOSITORY {problem}"]


@pytest.mark.parametrize("mode, event, token, warned", [
    ("auto", None, True, False),          # not a pull request: no comment, no warning
    ("auto", "pr", False, False),         # no token: no comment, no warning
    ("always", None, True, True),
    ("never", "pr", True, False),
])
def test_when_the_comment_is_wanted(github, api, tmp_path, mode, event, token, warned):
    github.event({"pull_request": {"number": 42}} if event else {"ref": "refs/heads/main"})
    if not token:
        del github.env["GITHUB_TOKEN"]
    done = github.run(write_trials(tmp_path / "results.json", *PASSING), "--pr-comment", mode)
    assert done.returncode == 0
    assert api.requests == []
    assert ("--pr-comment always needs" in done.stdout) == warned


def test_oversized_report_is_cut_for_the_comment_only(github, api, tmp_path):
    many = [t for i in range(900) for t in trials(f"configuration-number-{i:04d}", 1, 2,
                                                  0.001 * (i + 1))]
    results = tmp_path / "results.json"
    results.write_text(json.dumps(many))
    done = github.run(str(results))
    assert done.returncode == 1
    body = json.loads(api.requests[-1][3])["body"]
    report = github.summary_text()[:-1]
    assert len(report) > 65536
    assert len(body.encode("utf-16-le")) // 2 <= 65536
    assert body.startswith(f"{MARKER}\n## 📊 Korvex Gate Report")
    kept, note = body.split("\n---\n*The rest of this report was cut here to fit GitHub's size "
                            "limit for a comment.", 1)
    assert report.startswith(kept[len(MARKER) + 1:])
    assert kept.endswith("\n")
    assert note.endswith("in the `--report` file when one was written.*")


# ---------------------------------------------------------------------------------------------
# Baselines: the save plan by event, saving through the store, comparing with saved baselines


@pytest.fixture
def repository(github, tmp_path):
    """A clone of a bare "origin" with two commits on main; the run's working directory."""
    github.env.update(git_identity(tmp_path, "Dev", "dev@example.com"))
    env = {k: v for k, v in github.env.items()}
    origin = tmp_path / "origin.git"
    work = tmp_path / "work"
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", str(origin)], check=True, env=env)
    subprocess.run(["git", "clone", "-q", str(origin), str(work)], check=True, env=env,
                   capture_output=True)
    shas = []
    for n in range(2):
        (work / "app.txt").write_text(f"version {n}\n")
        subprocess.run(["git", "add", "app.txt"], cwd=work, check=True, env=env)
        subprocess.run(["git", "commit", "-q", "-m", f"change {n}"], cwd=work, check=True, env=env)
        shas.append(git(work, "rev-parse", "HEAD"))
    subprocess.run(["git", "push", "-q", "origin", "main"], cwd=work, check=True, env=env,
                   capture_output=True)
    github.origin = origin
    github.shas = shas
    return work


def branch_files(origin):
    listing = subprocess.run(["git", "ls-tree", "-r", "--name-only", "korvex/baselines"],
                             cwd=origin, capture_output=True, text=True)
    return listing.stdout.split() if listing.returncode == 0 else []


def test_save_plan_by_event(github, repository, tmp_path):
    results = write_trials(tmp_path / "results.json", trials("a", 10, 10))
    first, second = github.shas
    cases = [
        ("pull_request", {"pull_request": {"number": 1, "head": {"sha": first}}}, [], None,
         "Not saving: pull request runs are never saved as a baseline (use --baseline-strategy "
         "promote-pr to save pending results that are promoted on merge).\n"),
        ("pull_request", {"pull_request": {"number": 1, "head": {"sha": first}}},
         ["--baseline-strategy", "promote-pr"], f"suites/default-pending/{first}.json",
         f"✔ Saved 10 trials as the baseline for {first[:12]} (suite \"default-pending\").\n"),
        # pull_request_target runs with GITHUB_SHA at the base branch's tip but the pull
        # request's results: never main's baseline, only pending results under the head.
        ("pull_request_target", {"pull_request": {"number": 1, "head": {"sha": first}}}, [], None,
         "Not saving: pull request runs are never saved as a baseline (use --baseline-strategy "
         "promote-pr to save pending results that are promoted on merge).\n"),
        ("pull_request_target", {"pull_request": {"number": 1, "head": {"sha": first}}},
         ["--baseline-strategy", "post-merge"], None,
         "Not saving: pull request runs are never saved as a baseline (use --baseline-strategy "
         "promote-pr to save pending results that are promoted on merge).\n"),
        ("pull_request_target", {"pull_request": {"number": 1, "head": {"sha": first}}},
         ["--baseline-strategy", "promote-pr", "--baseline-suite", "target"],
         f"suites/target-pending/{first}.json",
         f"✔ Saved 10 trials as the baseline for {first[:12]} (suite \"target-pending\").\n"),
        ("push", {}, ["--baseline-strategy", "promote-pr"], None,
         "--baseline-strategy promote-pr only saves pending results on pull request runs; "
         "promote the merge commit with `korvex baseline promote` once the PR merges.\n"),
        ("merge_group", {}, ["--baseline-strategy", "merge-queue"],
         f"suites/default/{second}.json",
         f"✔ Saved 10 trials as the baseline for {second[:12]} (suite \"default\").\n"),
        ("workflow_dispatch", {}, ["--baseline-suite", "nightly"],
         f"suites/nightly/{second}.json",
         f"✔ Saved 10 trials as the baseline for {second[:12]} (suite \"nightly\").\n"),
        # A `/evaluate` comment, a review or a workflow_run can evaluate a pull request's code
        # while GITHUB_SHA is main's tip or the merge ref: never saved under it.
        ("issue_comment", {"issue": {"number": 1, "pull_request": {"url": "https://x"}}},
         ["--baseline-strategy", "post-merge"], None,
         "Not saving: issue_comment runs are never saved as a baseline, because their commit is "
         "not the code that was evaluated (use --baseline-strategy promote-pr to save pending "
         "results under the pull request's head commit).\n"),
        ("issue_comment", {"issue": {"number": 1, "pull_request": {"url": "https://x"}}},
         ["--baseline-strategy", "promote-pr"], None,
         "Not saving: this issue_comment event names no pull request head commit "
         "(pull_request.head.sha), which --baseline-strategy promote-pr saves pending results "
         "under.\n"),
        ("workflow_run", {"workflow_run": {"head_sha": first}},
         ["--baseline-strategy", "post-merge"], None,
         "Not saving: workflow_run runs are never saved as a baseline, because their commit is "
         "not the code that was evaluated (use --baseline-strategy promote-pr to save pending "
         "results under the pull request's head commit).\n"),
        ("pull_request_review", {"pull_request": {"number": 1, "head": {"sha": first}}}, [], None,
         "Not saving: pull_request_review runs are never saved as a baseline, because their "
         "commit is not the code that was evaluated (use --baseline-strategy promote-pr to save "
         "pending results under the pull request's head commit).\n"),
        ("pull_request_review_comment", {"pull_request": {"number": 1, "head": {"sha": first}}},
         ["--baseline-strategy", "promote-pr", "--baseline-suite", "review"],
         f"suites/review-pending/{first}.json",
         f"✔ Saved 10 trials as the baseline for {first[:12]} (suite \"review-pending\").\n"),
    ]
    github.env.update(GITHUB_SHA=second, GITHUB_REF="refs/heads/main",
                      GITHUB_SERVER_URL="https://github.example", GITHUB_RUN_ID="77")
    expected_files = []
    for event_name, event, extra, saved_path, line in cases:
        github.event(event, event_name)
        done = github.run(results, "--save-baseline", "--pr-comment", "never", *extra,
                          cwd=repository)
        assert done.returncode == 0, done.stdout + done.stderr
        assert line in done.stdout
        if saved_path:
            expected_files.append(saved_path)
        assert sorted(branch_files(github.origin)) == sorted(expected_files)

    record = json.loads(git(github.origin, "show", f"korvex/baselines:suites/default/{second}.json"))
    assert record["source"] == {"strategy": "merge-queue", "event": "merge_group",
                                "ref": "refs/heads/main",
                                "runUrl": "https://github.example/octo/widgets/actions/runs/77"}
    assert record["trialCount"] == 10 and "complete" not in record
    pending = json.loads(git(github.origin, "show",
                             f"korvex/baselines:suites/target-pending/{first}.json"))
    assert pending["source"]["event"] == "pull_request_target"


def test_a_baseline_is_saved_only_from_a_checkout_of_its_commit(github, repository, tmp_path):
    results = write_trials(tmp_path / "results.json", *PASSING)
    first, second = github.shas
    github.event({}, "push")

    # The work tree is at the second commit while GITHUB_SHA names the first: a refused save.
    github.env["GITHUB_SHA"] = first
    done = github.run(results, "--save-baseline", "--baseline-strategy", "post-merge",
                      cwd=repository)
    refusal = (f"::error::Baseline not saved: the results were evaluated at HEAD {second}, but "
               f"the baseline would be saved under {first} (GITHUB_SHA). Only the evaluation of a "
               "checkout of that commit can be saved as its baseline.\n")
    assert done.returncode == 1
    assert done.stdout.count(refusal) == 2
    assert github.step_outputs()[-1] == ("gate-status", "PASSED")
    assert branch_files(github.origin) == []

    # A detached HEAD at that commit, as a CI checkout leaves it: saved.
    git(repository, "checkout", "-q", "--detach", first)
    done = github.run(results, "--save-baseline", cwd=repository)
    assert done.returncode == 0, done.stdout + done.stderr
    assert branch_files(github.origin) == [f"suites/default/{first}.json"]

    # No work tree (a bare clone) checks nothing out, so nothing to compare: saved.
    bare = tmp_path / "bare.git"
    git(tmp_path, "clone", "-q", "--bare", str(github.origin), str(bare))
    github.env["GITHUB_SHA"] = second
    git(bare, "update-ref", "HEAD", first)
    done = github.run(results, "--save-baseline", "--baseline-suite", "bare", cwd=bare)
    assert done.returncode == 0, done.stdout + done.stderr
    assert f"suites/bare/{second}.json" in branch_files(github.origin)


def test_gitlab_merge_request_pipelines_save_only_pending_results_under_the_head(
        github, repository, tmp_path):
    results = write_trials(tmp_path / "results.json", *PASSING)
    first, second = github.shas  # the work tree is at the second commit
    unknown = "e" * 40
    env = {k: v for k, v in github.env.items() if not k.startswith("GITHUB_")}
    merge_request = dict(CI_MERGE_REQUEST_IID="8771", CI_MERGE_REQUEST_TARGET_BRANCH_NAME="main")
    never = ("Not saving: pull request runs are never saved as a baseline (use "
             "--baseline-strategy promote-pr to save pending results that are promoted on "
             "merge).\n")
    cases = [
        # A child pipeline of a merge request's pipeline: GitLab passes the merge request's
        # variables on, and it is a merge-request pipeline, never saved.
        (dict(merge_request, CI_PIPELINE_SOURCE="parent_pipeline", CI_COMMIT_SHA=second), [],
         0, never, None),
        (dict(merge_request, CI_PIPELINE_SOURCE="parent_pipeline", CI_COMMIT_SHA=second),
         ["--baseline-strategy", "post-merge"], 0, never, None),
        # A merged-results pipeline: CI_COMMIT_SHA is the merged commit that was checked out;
        # the pending results go under the merge request's head, the commit promoted later.
        (dict(merge_request, CI_PIPELINE_SOURCE="merge_request_event", CI_COMMIT_SHA=second,
              CI_MERGE_REQUEST_SOURCE_BRANCH_SHA=first),
         ["--baseline-strategy", "promote-pr"], 0,
         f"✔ Saved 10 trials as the baseline for {first[:12]} (suite \"default-pending\").\n",
         f"suites/default-pending/{first}.json"),
        # Pending results get the HEAD check too: evaluated at another checkout, refused.
        (dict(merge_request, CI_PIPELINE_SOURCE="merge_request_event", CI_COMMIT_SHA=first,
              CI_MERGE_REQUEST_SOURCE_BRANCH_SHA=unknown),
         ["--baseline-strategy", "promote-pr", "--baseline-suite", "other"], 1,
         f"Baseline not saved: the results were evaluated at HEAD {second}, but this run's commit "
         f"is {first} (CI_COMMIT_SHA) and its results would be saved under {unknown}. Only the "
         "evaluation of a checkout of one of those commits can be saved.\n", None),
        (dict(merge_request, CI_PIPELINE_SOURCE="parent_pipeline", CI_COMMIT_SHA=first),
         ["--baseline-strategy", "promote-pr", "--baseline-suite", "other"], 1,
         f"Baseline not saved: the results were evaluated at HEAD {second}, but the baseline "
         f"would be saved under {first} (CI_COMMIT_SHA). Only the evaluation of a checkout of "
         "that commit can be saved as its baseline.\n", None),
    ]
    expected_files = []
    for variables, extra, code, line, saved_path in cases:
        done = run_korvex("ci", results, "--save-baseline", *extra, cwd=repository,
                          env=dict(env, **variables))
        assert done.returncode == code, done.stdout + done.stderr
        assert line in (done.stdout if code == 0 else done.stderr), done.stdout + done.stderr
        if saved_path:
            expected_files.append(saved_path)
        assert sorted(branch_files(github.origin)) == sorted(expected_files)


def test_gate_failure_saves_nothing(github, repository, tmp_path):
    done = github.run(write_trials(tmp_path / "results.json", *FAILING), "--save-baseline",
                      "--gating-mode", "informational", cwd=repository)
    assert done.returncode == 0
    assert "Not saving a baseline: the gate failed.\n" in done.stdout
    assert branch_files(github.origin) == []


def test_gating_off_saves_despite_violations(github, repository, tmp_path):
    done = github.run(write_trials(tmp_path / "results.json", *FAILING), "--save-baseline",
                      "--gating-mode", "off", cwd=repository)
    assert done.returncode == 0, done.stdout + done.stderr
    assert branch_files(github.origin) == [f"suites/default/{github.shas[1]}.json"]


def test_auto_mode_compares_with_the_nearest_baseline_and_the_pinned_anchor(github, repository,
                                                                             tmp_path):
    baseline = write_trials(tmp_path / "baseline.json", trials("a", 27, 30, 0.01))
    github.env["GITHUB_SHA"] = github.shas[0]
    git(repository, "checkout", "-q", github.shas[0])
    saved = github.run(baseline, "--save-baseline", cwd=repository)
    assert saved.returncode == 0, saved.stdout + saved.stderr
    git(repository, "checkout", "-q", "main")

    # Nothing pinned yet: only the baseline comparison runs.
    github.env["GITHUB_SHA"] = github.shas[1]
    worse = write_trials(tmp_path / "worse.json", trials("a", 12, 30, 0.01))
    github.outputs.unlink()
    done = github.run(worse, "--baseline", "auto", cwd=repository)
    assert done.returncode == 1, done.stdout + done.stderr
    assert "ℹ️ No pinned anchor baseline for suite \"default\"; skipping the anchor comparison.\n" \
        in done.stdout
    outputs = dict(github.step_outputs())
    assert outputs["baseline-verdict"] == "WORSE"
    assert outputs["baseline-sha"] == github.shas[0]
    assert "anchor-verdict" not in outputs
    assert "Regression vs baseline **a**: " in github.summary_text()

    # Pin the first commit's record on the branch, then compare again: the anchor runs too.
    pin_clone = tmp_path / "pin"
    git(tmp_path, "clone", "-q", "-b", "korvex/baselines", str(github.origin), str(pin_clone))
    (pin_clone / "suites" / "default" / "pinned.json").write_text(
        json.dumps({"sha": github.shas[0], "pinnedAt": "2026-01-01T00:00:00.000Z"}) + "\n")
    git(pin_clone, "add", "-A")
    git(pin_clone, "-c", "user.name=Dev", "-c", "user.email=dev@example.com", "commit", "-q",
        "-m", "pin")
    git(pin_clone, "push", "-q", "origin", "korvex/baselines")
    github.outputs.unlink()
    done = github.run(worse, "--baseline", "auto", "--gating-mode", "informational",
                      cwd=repository)
    assert done.returncode == 0
    outputs = dict(github.step_outputs())
    assert (outputs["baseline-verdict"], outputs["anchor-verdict"]) == ("WORSE", "WORSE")
    assert "- Regression vs the pinned anchor baseline: " in github.summary_text()
    assert "### 🔁 Change vs Pinned Anchor (30 shared tasks) — **WORSE**" in github.summary_text()


def test_auto_mode_without_saved_baselines(github, repository, tmp_path):
    done = github.run(write_trials(tmp_path / "results.json", *PASSING), "--baseline", "auto",
                      cwd=repository)
    assert done.returncode == 0, done.stdout + done.stderr
    assert ("ℹ️ No saved baseline for suite \"default\" yet; skipping the baseline comparison.\n"
            "ℹ️ No pinned anchor baseline for suite \"default\"; skipping the anchor comparison.\n"
            ) in done.stdout
    names = [name for name, _ in github.step_outputs()]
    assert "baseline-verdict" not in names and "baseline-sha" not in names


def test_unreachable_store_is_an_error_in_every_mode(github, repository, tmp_path):
    git(repository, "remote", "set-url", "origin", str(tmp_path / "gone.git"))
    done = github.run(write_trials(tmp_path / "results.json", *PASSING), "--baseline", "auto",
                      "--gating-mode", "off", cwd=repository)
    assert done.returncode == 1
    assert github.step_outputs()[-1] == ("gate-status", "FAILED")
    assert "::error::Could not read the baseline store: " in done.stdout


def otel_traces(count):
    """`count` OpenTelemetry traces, each one passing chat call of gpt-4o-mini on task tN, with
    token usage and no cost: the cost comes from the rates in force."""
    spans = []
    for index in range(count):
        start = 1_730_000_000_000_000_000 + index * 10_000_000_000
        attributes = [("gen_ai.operation.name", {"stringValue": "chat"}),
                      ("gen_ai.provider.name", {"stringValue": "openai"}),
                      ("gen_ai.request.model", {"stringValue": "gpt-4o-mini"}),
                      ("gen_ai.usage.input_tokens", {"intValue": "6000"}),
                      ("gen_ai.usage.output_tokens", {"intValue": "1200"}),
                      ("korvex.task_id", {"stringValue": f"t{index}"})]
        spans.append({"traceId": f"{index:032x}", "spanId": f"{index:016x}", "parentSpanId": "",
                      "name": "support-bot", "kind": 3,
                      "startTimeUnixNano": str(start), "endTimeUnixNano": str(start + 10**9),
                      "attributes": [{"key": k, "value": v} for k, v in attributes],
                      "status": {"code": 1}})
    return {"resourceSpans": [{"scopeSpans": [{"spans": spans}]}]}


def test_baseline_file_of_traces_is_priced_with_the_runs_rates(github, tmp_path):
    # The candidate and the baseline file hold the same traces. Both are priced with the team's
    # rates named by --pricing-file, ten times the built-in ones; a baseline priced with the
    # built-in catalogue instead made the same run look ten times dearer than itself.
    traces = json.dumps(otel_traces(25))
    (tmp_path / "candidate.json").write_text(traces)
    (tmp_path / "baseline.json").write_text(traces)
    (tmp_path / "team-rates.json").write_text(json.dumps([{
        "model": "gpt-4o-mini", "provider": "openai", "promptUsdPerMillion": 1.5,
        "completionUsdPerMillion": 6, "contextWindowTokens": 128000,
        "lastUpdated": "2026-12-15"}]))
    done = github.run(str(tmp_path / "candidate.json"), "--config", "support-bot",
                      "--baseline-file", str(tmp_path / "baseline.json"),
                      "--pricing-file", str(tmp_path / "team-rates.json"), "--min-acc", "0.5")
    assert done.returncode == 0, done.stdout + done.stderr
    outputs = dict(github.step_outputs())
    assert outputs["baseline-verdict"] == "NON_INFERIOR", outputs
