"""The files under examples/ that users copy into their own projects."""

import re
import shlex
from pathlib import Path

import yaml

import korvex

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def test_github_actions_workflow(capfd):
    workflow = yaml.safe_load((EXAMPLES / "github-actions-korvex.yml").read_text())
    # YAML 1.1 reads the bare key `on` as true.
    triggers = workflow.get("on", workflow.get(True))
    assert {"pull_request", "push", "merge_group"} <= set(triggers)
    assert workflow["permissions"] == {"contents": "write", "pull-requests": "write"}
    steps = workflow["jobs"]["gate"]["steps"]
    assert steps[0]["with"]["fetch-depth"] == 0
    gate = next(step for step in steps if step.get("id") == "korvex")
    assert gate["env"] == {"GITHUB_TOKEN": "${{ secrets.GITHUB_TOKEN }}"}

    words = shlex.split(gate["run"])
    assert words[:2] == ["korvex", "ci"]
    assert korvex.run_cli(["korvex", "ci", "--help"]) == 0
    help_text, _ = capfd.readouterr()
    for option in (word for word in words if word.startswith("--")):
        assert re.search(rf"{re.escape(option)}\b", help_text), option
