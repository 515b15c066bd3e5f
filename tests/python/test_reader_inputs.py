"""The command line over inputs that used to give a confident wrong answer: a file named twice,
a device that never ends, a missing pricing file, a JSON Lines file cut short, and the readers'
warnings where a default stands in for data."""

import json
import os
import shutil
import threading
from pathlib import Path

import pytest

import korvex

FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"
DEVICE = ("/dev/zero is not a regular file but a device, whose reading would not end; give a file, "
          "a directory or a pipe")


def run(capfd, *args):
    code = korvex.run_cli(["korvex", *args])
    out, err = capfd.readouterr()
    return code, out, err


def test_a_file_named_twice_counts_its_trials_once(capfd):
    shutil.copy(FIXTURES / "csv" / "blank_costs.csv", "clean.csv")
    once = json.loads(run(capfd, "analyze", "clean.csv", "--json")[1])
    for arguments, notice in [
            (["clean.csv", "clean.csv"], "clean.csv is reached more than once"),
            ([".", "*.csv"], "clean.csv is the same file as ./clean.csv")]:
        code, out, err = run(capfd, "analyze", *arguments, "--json")
        assert code == 0
        assert json.loads(out) == once
        assert f"⚠️ {notice}; its trials are read once\n" in err


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_devices_are_refused_as_inputs_and_pricing_files(capfd):
    assert run(capfd, "analyze", "/dev/zero") == (1, "", f"Error: {DEVICE}\n")
    shutil.copy(FIXTURES / "native" / "trials.json", "trials.json")
    code, out, err = run(capfd, "analyze", "trials.json", "--reprice", "--pricing-file",
                         "/dev/zero", "--json")
    assert code == 0 and json.loads(out)
    assert ("⚠️ Ignoring custom pricing file /dev/zero: it is not a regular file but a device, "
            "whose reading would not end. Using the built-in catalog.") in err
    code, out, err = run(capfd, "pricing:set", "--model", "m", "--provider", "p", "--prompt", "1",
                         "--completion", "2", "--file", "/dev/zero")
    assert (code, out) == (1, "")
    assert DEVICE in err


def test_a_pipe_is_still_an_input(capfd):
    # As a shell's process substitution gives it: /dev/fd/N of a pipe.
    text = (FIXTURES / "native" / "trials.json").read_bytes()
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as pipe:
            pipe.write(text)

    writer = threading.Thread(target=feed)
    writer.start()
    try:
        code, out, err = run(capfd, "analyze", f"/dev/fd/{read_end}", "--json")
    finally:
        writer.join()
        os.close(read_end)
    assert code == 0 and json.loads(out), err


def test_pricing_warns_about_a_missing_file_as_analyze_does(capfd):
    warning = ("⚠️ Ignoring custom pricing file missing.json: No such file or directory (os error "
               "2). Using the built-in catalog.")
    code, out, err = run(capfd, "pricing", "--file", "missing.json")
    assert code == 0 and out
    assert warning in err
    shutil.copy(FIXTURES / "native" / "trials.json", "trials.json")
    assert warning in run(capfd, "analyze", "trials.json", "--reprice", "--pricing-file",
                          "missing.json")[2]


def test_a_json_lines_file_cut_short_names_its_incomplete_line(capfd):
    Path("run.jsonl").write_text('{"configId": "a", "passed": true, "costUsd": 0.1}\n'
                                 '{"configId": "a", "passed": fal')
    code, out, err = run(capfd, "analyze", "run.jsonl")
    assert (code, out) == (1, "")
    assert "line 2 is incomplete" in err and "trailing characters" not in err


@pytest.mark.parametrize("fixture, warning", [
    ("csv/unread_cost_column.csv", "no cost column: every trial costs $0"),
    ("csv/pandas_outcomes.csv", 'hold a value Korvex does not know (first: "1.0")'),
    ("native/text_values.json", '2 of 10 trials have a costUsd that is not a plain number'),
])
def test_analyze_warns_once_per_file_with_results_unchanged(fixture, warning, capfd):
    shutil.copy(FIXTURES / fixture, Path(fixture).name)
    code, out, err = run(capfd, "analyze", Path(fixture).name, "--json")
    assert code == 0 and json.loads(out)
    assert [line.startswith("⚠️ ") for line in err.splitlines() if warning in line] == [True]
