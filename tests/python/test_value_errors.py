"""The Python API refuses what the command line refuses: rates above 1, probabilities outside
(0, 1), negative amounts, crossed pass-rate bounds and dates that are not YYYY-MM-DD, each as
ValueError in the command line's words, the argument named as in a TypeError."""

import contextlib
import datetime
import json
import math
import warnings

import pytest

from korvex import (EarlyStopMonitor, EvalTrial, KorvexWarning, ModelRate, TrialStep,
                    compare_paired, load_pricing_catalog, load_trials, parse_eval_data,
                    prune_suite, reprice_trials, run_cli)

TRIALS = [EvalTrial("c", "C", "m", 0.01, i % 2 == 0, task_id=f"t{i}") for i in range(6)]

RATE = "is more than 1; write 0.85 for 85%"
PROBABILITY = "is not strictly between 0 and 1; write a fraction such as 0.05 or 0.95"
DATE = "is not a date; write a calendar date as YYYY-MM-DD, such as 2026-01-31"


@pytest.mark.parametrize("call, message", [
    (lambda: EarlyStopMonitor(min_success_rate=85),
     f"argument 'min_success_rate': \"85\" {RATE}"),
    (lambda: EarlyStopMonitor(min_success_rate=math.nan),
     "argument 'min_success_rate': \"NaN\" is not a number; write 0.85 for 85%"),
    (lambda: EarlyStopMonitor(min_success_rate=0.5, alpha=-0.05),
     f"argument 'alpha': \"-0.05\" {PROBABILITY}"),
    (lambda: EarlyStopMonitor(min_success_rate=0.5, alpha=0), f"argument 'alpha': \"0\" {PROBABILITY}"),
    (lambda: EarlyStopMonitor(min_success_rate=0.5, alpha=1), f"argument 'alpha': \"1\" {PROBABILITY}"),
    (lambda: EarlyStopMonitor(max_spend_usd=-1),
     "argument 'max_spend_usd': \"-1\" is negative; write an amount in USD of 0 or more, such as "
     "2.5"),
    (lambda: EarlyStopMonitor(max_cost_per_success_usd=math.inf),
     "argument 'max_cost_per_success_usd': \"Infinity\" is out of range; write an amount in USD "
     "such as 2.5"),
    (lambda: compare_paired(TRIALS, TRIALS, confidence=-1),
     f"argument 'confidence': \"-1\" {PROBABILITY}"),
    (lambda: compare_paired(TRIALS, TRIALS, confidence=95),
     f"argument 'confidence': \"95\" {PROBABILITY}"),
    (lambda: compare_paired(TRIALS, TRIALS, confidence=1.0),
     f"argument 'confidence': \"1\" {PROBABILITY}"),
    (lambda: compare_paired(TRIALS, TRIALS, accuracy_margin=2),
     f"argument 'accuracy_margin': \"2\" {RATE}"),
    # --cost-margin takes any finite number; an infinite margin would call any cost increase
    # non-inferior.
    (lambda: compare_paired(TRIALS, TRIALS, cost_margin=math.inf),
     "argument 'cost_margin': \"Infinity\" is out of range; write a decimal number such as 1.5"),
    (lambda: compare_paired(TRIALS, TRIALS, cost_margin=math.nan),
     "argument 'cost_margin': \"NaN\" is not a number; write a decimal number such as 1.5"),
    (lambda: prune_suite(TRIALS, min_pass_rate=30, max_pass_rate=70),
     f"argument 'min_pass_rate': \"30\" {RATE}"),
    (lambda: prune_suite(TRIALS, max_pass_rate=70), f"argument 'max_pass_rate': \"70\" {RATE}"),
    (lambda: prune_suite(TRIALS, min_pass_rate=0.8, max_pass_rate=0.2),
     "min_pass_rate 0.8 is more than max_pass_rate 0.2: no task could be retained; give a "
     "minimum of at most the maximum"),
    (lambda: reprice_trials(TRIALS, catalog=[], as_of="01/02/2027"),
     f"argument 'as_of': \"01/02/2027\" {DATE}"),
    (lambda: reprice_trials(TRIALS, catalog=[], as_of="garbage"),
     f"argument 'as_of': \"garbage\" {DATE}"),
    (lambda: reprice_trials(TRIALS, catalog=[], as_of="2027-02-30"),
     f"argument 'as_of': \"2027-02-30\" {DATE}"),
])
def test_values_the_command_line_refuses_raise_value_error(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


def test_as_of_takes_a_date_object_or_its_text():
    rates = [r for r in load_pricing_catalog() if r.model == "gpt-4o"]
    trial = EvalTrial("c", "C", "gpt-4o", 0.0, True, "openai", prompt_tokens=1000,
                      completion_tokens=500)
    by_text = reprice_trials([trial], catalog=rates, as_of="2026-01-01")
    by_date = reprice_trials([trial], catalog=rates, as_of=datetime.date(2026, 1, 1))
    assert by_date[0].cost_usd == by_text[0].cost_usd > 0
    with pytest.raises(TypeError, match="argument 'as_of': 'int' object cannot be converted"):
        reprice_trials([trial], catalog=rates, as_of=20260101)


def test_values_within_range_are_taken():
    assert EarlyStopMonitor(min_success_rate=1, alpha=0.01).decision().action == "CONTINUE"
    assert EarlyStopMonitor(min_success_rate=-0.5).decision().action == "CONTINUE"
    assert compare_paired(TRIALS, TRIALS, confidence=0.5, min_paired_tasks=1).paired_tasks == 6


def test_pareto_options_are_checked_when_made_and_when_set():
    from korvex import ParetoAnalysisOptions, ParetoOptimizer
    with pytest.raises(ValueError, match=f"^argument 'min_success_rate': \"85\" {RATE}$"):
        ParetoAnalysisOptions(85)
    with pytest.raises(ValueError, match="^argument 'min_success_rate': \"NaN\" is not a number"):
        ParetoAnalysisOptions(math.nan)
    with pytest.raises(ValueError, match="^argument 'max_cost_per_task_usd': \"-1\" is negative"):
        ParetoAnalysisOptions(max_cost_per_task_usd=-1)
    options = ParetoAnalysisOptions()
    with pytest.raises(ValueError, match=f"\"1.5\" {RATE}$"):
        options.min_success_rate = 1.5
    assert options.min_success_rate == 0.8
    with pytest.raises(ValueError, match=f"^argument 'min_success_rate': \"90\" {RATE}$"):
        ParetoOptimizer(TRIALS).compute(min_success_rate=90)


# ---- costs and token counts that are not finite numbers ----------------------------------------

# A cost or token count that is NaN or infinite has no sound meaning: wherever a trial is made it is
# refused, naming the trial (readers) or the field (dicts, constructors).
FINITE = "a cost or token count must be a finite number: correct it or remove the trial"
IN_DICT = "a cost, a token count or any other number of a trial must be finite"
COST = "write a cost in USD such as 0.0025"


def dict_trial(**fields):
    return reprice_trials([{"configId": "a", "passed": True, **fields}], catalog=[])


def assign_cost(value):
    trial = EvalTrial("c", "C", "m", 0.01, True)
    trial.cost_usd = value


@pytest.mark.parametrize("call, message", [
    # Readers, through the text importer.
    (lambda: parse_eval_data('[{"trialId":"t-1","configId":"a","costUsd":"Infinity"}]'),
     f'trial 1 (trialId "t-1"): costUsd is Infinity; {FINITE}'),
    (lambda: parse_eval_data('[{"configId":"a","costUsd":1},{"taskId":"x","cost_usd":"-inf"}]'),
     f'trial 2 (taskId "x"): costUsd is -Infinity; {FINITE}'),
    (lambda: parse_eval_data('[{"configId":"a","steps":[{"step":"plan","costUsd":"Infinity"}]}]'),
     f"trial 1: steps[0].costUsd is Infinity; {FINITE}"),
    (lambda: parse_eval_data("config_id,passed,cost_usd\na,true,Infinity\n", "csv"),
     f'trial 1 (trialId "csv-row-1"): costUsd is Infinity; {FINITE}'),
    (lambda: parse_eval_data("config_id,passed,cost_usd\na,true,1\nb,true,-1e400\n", "csv"),
     f'trial 2 (trialId "csv-row-2"): costUsd is -Infinity; {FINITE}'),
    # Every other reader reads an infinite cost or token count written as text as that value.
    (lambda: parse_eval_data('{"results":{"results":[{"id":"r1","provider":{"id":"openai:gpt-4o"},'
                             '"prompt":{"raw":"p","label":"p"},"success":true,"cost":"Infinity"}]}}'),
     f'trial 1 (trialId "r1"): costUsd is Infinity; {FINITE}'),
    (lambda: parse_eval_data('{"runs":[{"id":"r1","name":"answer","run_type":"chain",'
                             '"total_cost":"Infinity","status":"success"}]}'),
     f'trial 1 (trialId "r1"): costUsd is Infinity; {FINITE}'),
    (lambda: parse_eval_data('{"records":[{"id":"b1","scores":{"accuracy":1},'
                             '"metrics":{"cost":"1e999"},"metadata":{"model":"gpt-4o"}}]}'),
     f'trial 1 (trialId "b1"): costUsd is Infinity; {FINITE}'),
    (lambda: parse_eval_data('{"test_results":[{"name":"c1","success":true,"cost":"-Infinity"}]}'),
     f'trial 1 (trialId "c1"): costUsd is -Infinity; {FINITE}'),
    (lambda: parse_eval_data('[{"trialId":"t-1","configId":"a","promptTokens":"Infinity"}]'),
     f'trial 1 (trialId "t-1"): promptTokens is Infinity; {FINITE}'),
    # Trial dicts: a float that JSON cannot hold is named where the dict holds it.
    (lambda: dict_trial(cost_usd=math.nan), f"Invalid trial dict: cost_usd is NaN; {IN_DICT}"),
    (lambda: dict_trial(costUsd=math.inf), f"Invalid trial dict: costUsd is Infinity; {IN_DICT}"),
    (lambda: dict_trial(cost_usd=-math.inf),
     f"Invalid trial dict: cost_usd is -Infinity; {IN_DICT}"),
    (lambda: dict_trial(costUsd="Infinity"),
     f"Invalid trial dict: cost_usd is Infinity; {IN_DICT}"),
    (lambda: dict_trial(promptTokens=math.inf),
     f"Invalid trial dict: promptTokens is Infinity; {IN_DICT}"),
    (lambda: dict_trial(steps=[{"step": "a", "costUsd": 1}, {"step": "b", "costUsd": math.nan}]),
     f"Invalid trial dict: steps[1].costUsd is NaN; {IN_DICT}"),
    (lambda: dict_trial(steps=[{"step": "a", "costUsd": "-Infinity"}]),
     f"Invalid trial dict: steps[0].costUsd is -Infinity; {IN_DICT}"),
    (lambda: dict_trial(metadata={"scores": [1, math.nan]}),
     f"Invalid trial dict: metadata.scores[1] is NaN; {IN_DICT}"),
    # Constructors and setters.
    (lambda: EvalTrial("c", "C", "m", math.nan, True),
     f"argument 'cost_usd': \"NaN\" is not a number; {COST}"),
    (lambda: EvalTrial("c", "C", "m", cost_usd=math.inf, passed=True),
     f"argument 'cost_usd': \"Infinity\" is out of range; {COST}"),
    (lambda: TrialStep("plan", "m", -math.inf),
     f"argument 'cost_usd': \"-Infinity\" is out of range; {COST}"),
    (lambda: assign_cost(math.nan), f"argument 'cost_usd': \"NaN\" is not a number; {COST}"),
])
def test_costs_and_token_counts_that_are_not_finite_are_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_a_file_with_an_infinite_cost_is_refused_naming_it(tmp_path, capfd):
    (tmp_path / "ok.json").write_text('[{"configId":"a","costUsd":0.5,"passed":true}]')
    (tmp_path / "bad.json").write_text(
        '[{"configId":"a","costUsd":0.5,"passed":true},'
        '{"trialId":"t-2","configId":"b","costUsd":"Infinity","passed":true}]')
    refusal = f'bad.json: trial 2 (trialId "t-2"): costUsd is Infinity; {FINITE}'
    with pytest.raises(ValueError) as raised:
        load_trials(["ok.json", "bad.json"])
    assert str(raised.value) == refusal
    capfd.readouterr()
    # The command line refuses it whatever the command, and exits 1 naming the file.
    for args in (["analyze", "ok.json", "bad.json"], ["gate", "bad.json", "--config", "a"],
                 ["prune-suite", "bad.json"]):
        assert run_cli(["korvex", *args]) == 1
        assert capfd.readouterr().err == f"Error: {refusal}\n"


def test_numpy_scalars_in_a_trial_dict_are_the_numbers_they_hold():
    numpy = pytest.importorskip("numpy")
    # As a pandas DataFrame's to_dict("records") gives them.
    record = {"configId": "a", "passed": numpy.bool_(True), "costUsd": numpy.float64(0.25),
              "promptTokens": numpy.int64(1200), "completionTokens": numpy.int32(30),
              "durationMs": numpy.float32(1.5)}
    plain = {"configId": "a", "passed": True, "costUsd": 0.25, "promptTokens": 1200,
             "completionTokens": 30, "durationMs": 1.5}
    assert reprice_trials([record], catalog=[]) == reprice_trials([plain], catalog=[])
    with pytest.raises(ValueError) as raised:
        reprice_trials([dict(record, costUsd=numpy.float32("nan"))], catalog=[])
    assert str(raised.value) == f"Invalid trial dict: costUsd is NaN; {IN_DICT}"
    # Any other object is what json.dumps refuses, in its words.
    with pytest.raises(TypeError, match="^Object of type object is not JSON serializable$"):
        reprice_trials([dict(plain, extra=object())], catalog=[])


# ---- dates used for re-pricing that are not calendar dates -------------------------------------

def test_a_metadata_date_that_is_no_calendar_date_is_priced_as_of_today_and_warned(capfd):
    # One rate that ended in 2000 and one that runs on: "07/15/2000", compared as text, would
    # sort before "2000-12-31" and take the old rate.
    rates = [ModelRate("p", "m", 1.0, 0.0, effective_until="2000-12-31"),
             ModelRate("p", "m", 2.0, 0.0, effective_from="2001-01-01")]
    dated = {"configId": "a", "model": "m", "provider": "p", "promptTokens": 1000000,
             "completionTokens": 0, "passed": True}
    trials = [dict(dated, metadata={"createdAt": "07/15/2000"}),
              dict(dated, metadata={"createdAt": ""}),
              dict(dated, metadata={"createdAt": "2000-06-01T00:00:00Z"})]
    today = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    warning = ('2 trials have a metadata date that is no calendar date (first: createdAt '
               f'"07/15/2000"); they are priced as of today, {today}. Write dates as YYYY-MM-DD, '
               "or give as_of.")
    with pytest.warns(KorvexWarning) as warned:
        repriced = reprice_trials(trials, catalog=rates)
    assert [str(w.message) for w in warned] == [warning]
    assert [t.cost_usd for t in repriced] == [2, 2, 1]
    # With as_of, no trial date is read.
    with warnings_as_errors():
        reprice_trials(trials, catalog=rates, as_of="2000-06-01")


@contextlib.contextmanager
def warnings_as_errors():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


def test_the_command_line_warns_about_dates_that_are_no_calendar_dates(tmp_path, capfd):
    trial = {"configId": "a", "model": "gpt-4.1", "provider": "openai", "promptTokens": 1000,
             "completionTokens": 100, "passed": True}
    (tmp_path / "runs.json").write_text(json.dumps(
        [dict(trial, metadata={"createdAt": 1752537600}),
         dict(trial, metadata={"date": "07/15/2026"}),
         dict(trial, metadata={"createdAt": "2026-07-15"})]))
    today = datetime.datetime.now(datetime.timezone.utc).date().isoformat()
    assert run_cli(["korvex", "analyze", "runs.json", "--reprice", "--json"]) == 0
    assert capfd.readouterr().err == (
        "Re-priced 3/3 trials using catalog rates.\n"
        "⚠️ 2 trials have a metadata date that is no calendar date (first: createdAt "
        f"1752537600); they are priced as of today, {today}. Write dates as YYYY-MM-DD, or give "
        "--as-of.\n")
    assert run_cli(["korvex", "analyze", "runs.json", "--reprice", "--as-of", "2026-07-15",
                    "--json"]) == 0
    assert capfd.readouterr().err == "Re-priced 3/3 trials using catalog rates.\n"


def test_trial_dicts_warn_of_values_read_by_a_default():
    # A dict's cost or count that is no number is read as the readers read it in a file, and
    # warned as they warn it, once per call.
    with pytest.warns(KorvexWarning) as caught:
        trials = reprice_trials([{"configId": "a", "passed": True, "costUsd": "$0.50"},
                                 {"configId": "a", "passed": True, "costUsd": "NaN",
                                  "promptTokens": "12 tokens"}], catalog=[])
    assert [trial.cost_usd for trial in trials] == [0.0, 0.0]
    assert [str(warning.message) for warning in caught] == [
        'trial dicts: 2 of 2 trials have a costUsd that is not a plain number (first: "$0.50", '
        'read as $0)',
        'trial dicts: 1 of 2 trials have a promptTokens that is not a plain number (first: '
        '"12 tokens", read as no count)']
