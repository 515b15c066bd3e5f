"""Runs where every trial is its own configuration: the notice before the analysis, the text
report's dominated-by lists cut to ten names, and the JSON document keeping them whole."""

import json

from conftest import run_korvex

NOTICE = ("⚠️ {n} configurations from {n} trials: each configuration holds one trial; Korvex "
          "groups trials by configuration id, which here differs from trial to trial (a run "
          "number in the id, or a root span named per trace).\n")


def write_runs(path, configs, trials_per_config=1):
    """A CSV whose configuration `run-K` has `trials_per_config` passed trials costing K+1 tenths
    of a cent each, so that every configuration is dominated by all those before it."""
    rows = ["config_id,task_id,passed,cost_usd"]
    for k in range(configs):
        for t in range(trials_per_config):
            rows.append(f"run-{k},t{t},true,{(k + 1) / 1000}")
    path.write_text("\n".join(rows) + "\n")
    return path.name


def test_one_trial_configurations_are_told_and_their_lists_cut(tmp_path, module_env):
    runs = write_runs(tmp_path / "runs.csv", 1200)

    text = run_korvex("analyze", runs, cwd=tmp_path, env=module_env)
    assert text.returncode == 0
    assert text.stderr == NOTICE.format(n="1,200")
    last = [line for line in text.stdout.splitlines() if line.startswith("- [ELIMINATE] run-1199 ")]
    assert last == [
        "- [ELIMINATE] run-1199 is mathematically dominated by [run-0, run-1, run-2, run-3, run-4, "
        "run-5, run-6, run-7, run-8, run-9 and 1189 more]. You are paying more per successful "
        "task for lower or identical reliability."]
    # A list of ten or fewer names is shown whole.
    assert ("- [ELIMINATE] run-10 is mathematically dominated by [run-0, run-1, run-2, run-3, "
            "run-4, run-5, run-6, run-7, run-8, run-9]. You") in text.stdout
    assert "- [ELIMINATE] run-11 is mathematically dominated by [run-0, " in text.stdout
    assert "run-9 and 1 more]" in text.stdout

    as_json = run_korvex("analyze", runs, "--json", cwd=tmp_path, env=module_env)
    assert as_json.stderr == NOTICE.format(n="1,200")
    document = json.loads(as_json.stdout)
    last_config = document["allConfigurations"][-1]
    assert last_config["dominatedBy"] == [f"run-{k}" for k in range(1199)]

    gate = run_korvex("gate", runs, "--config", "run-20", cwd=tmp_path, env=module_env)
    assert gate.stderr.startswith(NOTICE.format(n="1,200"))
    assert ("dominated by [run-0, run-1, run-2, run-3, run-4, run-5, run-6, run-7, run-8, run-9 "
            "and 10 more].") in gate.stderr


def test_no_notice_below_a_thousand_or_with_repeated_configurations(tmp_path, module_env):
    for configs, per_config in [(999, 1), (600, 2)]:
        runs = write_runs(tmp_path / "runs.csv", configs, per_config)
        done = run_korvex("analyze", runs, "--json", cwd=tmp_path, env=module_env)
        assert (done.returncode, done.stderr) == (0, ""), (configs, per_config)
