"""The files under examples/ that users copy into their own projects."""

import json
import re
import shlex
from pathlib import Path

import yaml

import korvex

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def ci_help(capfd):
    assert korvex.run_cli(["korvex", "ci", "--help"]) == 0
    help_text, _ = capfd.readouterr()
    return help_text


def gate_words(job, help_text):
    """The words of the job's `korvex ci` step, each option checked against `ci --help`."""
    gate = next(step for step in job["steps"] if step.get("id") == "korvex")
    words = shlex.split(gate["run"])
    assert words[:2] == ["korvex", "ci"]
    for option in (word for word in words if word.startswith("--")):
        assert re.search(rf"{re.escape(option)}\b", help_text), option
    return gate, words


# The runner's temporary directory: outside the checkout, as the workflow and as the shell see it.
RUNNER_TEMP = "${{ runner.temp }}"
SHELL_RUNNER_TEMP = "${RUNNER_TEMP}"


def outside_checkout(path, seen_by=RUNNER_TEMP):
    return path.startswith(seen_by + "/") and ".." not in path.split("/")


def assert_gate_job_runs_nothing_of_the_checkout(job, help_text):
    """A gate job checks out the commit under test: no file of it may run or be gated."""
    gate, words = gate_words(job, help_text)
    for step in job["steps"]:
        if "run" not in step:
            continue
        command = shlex.split(step["run"])
        assert command[0] in ("python", "korvex"), step
        if command[0] == "python":
            # `python -m` puts the working directory first on the module path: isolated mode,
            # and a working directory outside the checkout.
            assert command[1] == "-I" and command[2] == "-m", step
            assert step.get("working-directory") == RUNNER_TEMP, step
    # Every download goes outside the checkout, and `korvex ci` gates exactly what came.
    downloads = [step["with"] for step in job["steps"]
                 if "download-artifact@" in step.get("uses", "")]
    assert downloads
    for download in downloads:
        assert outside_checkout(download["path"]), download
    gated, rest = [], iter(words[2:])
    for word in rest:
        if word in OPTIONS_WITH_VALUES:
            next(rest)
        elif not word.startswith("--"):
            gated.append(word)
    assert [path.replace(SHELL_RUNNER_TEMP, RUNNER_TEMP) for path in gated] == \
        [download["path"] for download in downloads], words
    # The report is written, and kept, outside the checkout too.
    report = words[words.index("--report") + 1]
    assert outside_checkout(report, SHELL_RUNNER_TEMP), report
    keep = next(step for step in job["steps"] if step.get("name") == "Keep the report")
    assert keep["with"]["path"] == report.replace(SHELL_RUNNER_TEMP, RUNNER_TEMP)
    # The credential helper is configured for the server's own URL only: git asks it for no
    # other host.
    env = gate["env"]
    assert env["GIT_CONFIG_COUNT"] == "1"
    assert env["GIT_CONFIG_KEY_0"] == "credential.${{ github.server_url }}.helper"


# The options of `korvex ci` in the example that take a value (the others are switches).
OPTIONS_WITH_VALUES = {"--config", "--min-acc", "--gating-mode", "--baseline", "--min-trials",
                       "--expected-tasks", "--report", "--baseline-strategy"}


def test_github_actions_workflow(capfd):
    text = (EXAMPLES / "github-actions-korvex.yml").read_text()
    workflow = yaml.safe_load(text)
    help_text = ci_help(capfd)
    # YAML 1.1 reads the bare key `on` as true.
    triggers = workflow.get("on", workflow.get(True))
    # Written for a merge queue: the queue's run saves the commit that lands on main, and no push
    # to main evaluates that commit a second time.
    assert set(triggers) == {"pull_request", "merge_group"}
    # Least privilege: nothing by default, each job asks for its own.
    assert workflow["permissions"] == {}
    jobs = workflow["jobs"]
    for job in jobs.values():
        assert job["name"] and job["timeout-minutes"] > 0
        # No checkout leaves a token in .git/config.
        assert job["steps"][0]["uses"].startswith("actions/checkout@")
        assert job["steps"][0]["with"]["persist-credentials"] is False
        # Checkouts fetch with the job's token (a private repository needs it), which the docs
        # say; setup-python needs none and gets none; no other action or command gets one.
        for step in job["steps"]:
            uses = step.get("uses", "")
            if uses.startswith("actions/setup-python@"):
                assert step["with"]["token"] == "", step
            elif not uses.startswith("actions/checkout@") and step.get("id") != "korvex":
                assert "token" not in json.dumps(step).lower(), step

    # The code under test runs in a job of its own, without any token, and hands its results on;
    # the gate jobs never run it (git hooks or .git/config it wrote cannot reach their token).
    evaluate = jobs["evaluate"]
    assert evaluate["permissions"] == {"contents": "read"}
    assert "secrets." not in json.dumps(evaluate)
    upload = next(step for step in evaluate["steps"] if "upload-artifact@" in step.get("uses", ""))
    assert upload["with"]["name"] == "korvex-results" and upload["with"]["path"] == "results/"
    for name in ("gate-pull-request", "gate-and-save"):
        job = jobs[name]
        assert job["needs"] == "evaluate"
        assert_gate_job_runs_nothing_of_the_checkout(job, help_text)
        # A pull request cannot switch its own gate off with a korvex.config.json.
        _, words = gate_words(job, help_text)
        assert words[words.index("--gating-mode") + 1] == "hard"

    # Pull requests run their own code: read the repository, write comments, keep no token on
    # disk, one run per pull request, and never save.
    pull_request = jobs["gate-pull-request"]
    assert pull_request["if"] == "github.event_name == 'pull_request'"
    assert pull_request["permissions"] == {"contents": "read", "pull-requests": "write"}
    assert pull_request["steps"][0]["with"] == {"fetch-depth": 0, "persist-credentials": False}
    assert "${{ github.event.pull_request.number }}" in pull_request["concurrency"]["group"]
    gate, words = gate_words(pull_request, help_text)
    assert gate["env"]["GITHUB_TOKEN"] == "${{ secrets.GITHUB_TOKEN }}"
    assert "--save-baseline" not in words

    # Only merge-queue runs may push, saving with the strategy the docs give them, and they refuse
    # a partial evaluation. The token goes to the Korvex step alone, and saves wait for each other
    # instead of being cancelled.
    save = jobs["gate-and-save"]
    assert save["if"] == "github.event_name == 'merge_group'"
    assert save["permissions"] == {"contents": "write"}
    assert save["steps"][0]["with"]["fetch-depth"] == 0
    assert save["concurrency"] == {"group": "korvex-baselines", "cancel-in-progress": False,
                                   "queue": "max"}
    gate, words = gate_words(save, help_text)
    assert {"--save-baseline", "--min-trials", "--expected-tasks"} <= set(words)
    assert words[words.index("--baseline-strategy") + 1] == "merge-queue"
    assert gate["env"]["GITHUB_TOKEN"] == "${{ secrets.GITHUB_TOKEN }}"
    for step in save["steps"]:
        if step is not gate:
            assert "secrets." not in json.dumps(step), step

    # Korvex comes from the team's own wheel, pinned by its sha256; nothing from an index.
    wheel = workflow["env"]["KORVEX_WHEEL"]
    assert re.fullmatch(r"https://\S+/korvex-[\w.]+-cp39-abi3-manylinux_\w+\.whl#sha256=[0-9a-f]{64}",
                        wheel), wheel
    for job in (pull_request, save):
        install = next(step for step in job["steps"] if step.get("name") == "Install Korvex")
        assert install["run"] == (
            'python -I -m pip install --no-index --no-deps "korvex @ ${KORVEX_WHEEL}"')

    # The comment at the top says why the gate jobs keep away from their checkout.
    top = text[:text.index("\nname:")]
    for reason in ("python -I -m pip", "${{ runner.temp }}/korvex-results", "symlink",
                   "credential helper answers for the server's own host only",
                   "submodule recursion off",
                   "actions/checkout fetches the repository with the job's token",
                   "actions/setup-python is given none"):
        assert reason in " ".join(top.replace("#", " ").split()), reason

    # Every action is pinned by a commit sha, with its version in a comment.
    uses = re.findall(r"^\s*(?:- )?uses: (\S+)(.*)$", text, re.M)
    assert len(uses) == 10
    for action, comment in uses:
        assert re.fullmatch(r"[\w.-]+/[\w.-]+@[0-9a-f]{40}", action), action
        assert re.fullmatch(r" # v\d+\.\d+\.\d+", comment), comment
