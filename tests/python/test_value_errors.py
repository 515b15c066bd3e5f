"""The Python API refuses what the command line refuses: rates above 1, probabilities outside
(0, 1), negative amounts, crossed pass-rate bounds and dates that are not YYYY-MM-DD, each as
ValueError in the command line's words, the argument named as in a TypeError."""

import datetime
import math

import pytest

from korvex import (EarlyStopMonitor, EvalTrial, compare_paired, load_pricing_catalog,
                    prune_suite, reprice_trials)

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
