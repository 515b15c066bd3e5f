"""Under --json, standard output is the JSON document alone, on every command that has --json:
notices such as "Re-priced 3/6 trials" and every warning go to standard error, so that a script can
parse what it reads. (`pricing --sync --json` and `baseline show --json` are run with their feed
and their git store in test_pricing_commands.py and test_baseline_command.py.)"""

import json

import pytest

import korvex
from conftest import trial_records


def write_results():
    trials = trial_records("hosted", [True, True, False], model="gpt-4o-mini", provider="openai")
    trials += trial_records("in-house", [True, False, True], cost=0.001, model="acme-llm-7b",
                            provider="acme")
    for trial in trials:
        trial.update(promptTokens=1000, completionTokens=200)
    # One trial without a configuration id, which gives a warning of its own.
    trials.append({"taskId": "t00", "model": "gpt-4o-mini", "passed": True, "costUsd": 0.01})
    with open("trials.json", "w") as out:
        json.dump(trials, out)
    with open("trials.jsonl", "w") as out:
        out.writelines(json.dumps(trial) + "\n" for trial in trials)


NAMELESS = ("⚠️ {}: 1 of 7 trials have no configuration id (configId) and count as one "
            "configuration without a name")
REPRICED = ["Re-priced 3/7 trials using catalog rates; 1 trial lacks prompt or completion token "
            "counts and keeps its costUsd as read.",
            "⚠️ No rate for 1 model (3 trials keep their costUsd as read): acme-llm-7b"]


@pytest.mark.parametrize("args, notices", [
    (["analyze", "trials.json", "--json", "--reprice"], [NAMELESS.format("trials.json"), *REPRICED]),
    (["analyze", "trials.jsonl", "--reprice", "--json", "--by-step", "--as-of", "2026-01-31"],
     [NAMELESS.format("trials.jsonl"), *REPRICED]),
    (["prune-suite", "trials.json", "--json", "--out", "pruned.json"],
     [NAMELESS.format("trials.json")]),
    (["watch", "trials.jsonl", "--json", "--max-spend", "100"], []),
    # What the watched command prints goes to standard error with the notices.
    (["watch", "trials.jsonl", "--json", "--max-spend", "100", "--", "sh", "-c",
      "echo evaluating; echo done >&2"], ["evaluating", "done"]),
])
def test_standard_output_is_the_json_document_alone(args, notices, capfd):
    write_results()
    code = korvex.run_cli(["korvex", *args])
    out, err = capfd.readouterr()
    assert code == 0, err
    assert isinstance(json.loads(out), dict)
    assert err.splitlines() == notices
