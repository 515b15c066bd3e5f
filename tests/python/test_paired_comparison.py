"""compare_paired and its result classes: options and their defaults, the seed's range, the
engine's verdicts and intervals, degenerate bootstrap settings, representations and copies."""

import math

import pytest

from korvex import (ArmSummary, EvalTrial, Interval, PairedComparisonResult, compare_paired)


def run(config, pass_every, cost, tasks=40, offset=0):
    """`tasks` trials of one configuration; every `pass_every`-th task fails."""
    return [EvalTrial(config, config, "m", cost, i % pass_every != 0, task_id=str(i + offset))
            for i in range(tasks)]


CANDIDATE = run("cand", 10, 0.01)
BASELINE = run("base", 5, 0.02)


def summary(result):
    interval = lambda i: (i.estimate, i.lower, i.upper)  # noqa: E731
    arm = lambda a: (a.success_rate, a.cost_per_success_usd, a.avg_cost_per_task_usd)  # noqa
    return (result.paired_tasks, result.unpaired_candidate_tasks, result.unpaired_baseline_tasks,
            result.trials_without_task_id, arm(result.candidate), arm(result.baseline),
            interval(result.accuracy_delta), interval(result.cost_per_success_ratio),
            result.accuracy_verdict, result.cost_verdict, result.verdict, result.reasons)


def test_a_cheaper_more_accurate_candidate_is_better():
    result = compare_paired(CANDIDATE, BASELINE)
    assert type(result) is PairedComparisonResult
    assert (result.paired_tasks, result.verdict, result.accuracy_verdict, result.cost_verdict) == (
        40, "BETTER", "BETTER", "BETTER")
    assert result.accuracy_delta.estimate == pytest.approx(0.1)
    assert result.accuracy_delta.lower <= 0.1 <= result.accuracy_delta.upper
    assert result.candidate.success_rate == 0.9
    assert result.baseline.avg_cost_per_task_usd == pytest.approx(0.02)
    assert repr(result) == ("PairedComparisonResult(paired_tasks=40, verdict=BETTER, "
                            "accuracy_delta=0.1000, cost_ratio=0.44)")
    assert str(result.baseline) == ("ArmSummary(success_rate=0.8000, cost_per_success_usd=0.0250, "
                                    "avg_cost_per_task_usd=0.0200)")


def test_defaults_none_and_explicit_values_agree_and_the_seed_repeats():
    plain = summary(compare_paired(CANDIDATE, BASELINE))
    nones = summary(compare_paired(CANDIDATE, BASELINE, None, None, None, None, None, None))
    explicit = summary(compare_paired(CANDIDATE, BASELINE, 0.02, 0.1, 20, 0.95, 2000, 1337))
    assert plain == nones == explicit
    seeded = [summary(compare_paired(CANDIDATE, BASELINE, seed=7)) for _ in range(2)]
    assert seeded[0] == seeded[1]
    assert compare_paired(CANDIDATE, BASELINE, seed=2 ** 32 - 1).paired_tasks == 40
    assert summary(compare_paired(CANDIDATE, BASELINE, seed=True)) == summary(
        compare_paired(CANDIDATE, BASELINE, seed=1))


def test_pairing_counts_and_too_few_pairs():
    candidate = run("cand", 10, 0.01, tasks=5) + [EvalTrial("cand", "c", "m", 1.0, True)]
    baseline = run("base", 5, 0.02, tasks=5, offset=3)
    result = compare_paired(candidate, baseline, min_paired_tasks=0)
    assert (result.paired_tasks, result.unpaired_candidate_tasks, result.unpaired_baseline_tasks,
            result.trials_without_task_id) == (2, 3, 3, 1)
    few = compare_paired(candidate, baseline)
    assert few.verdict == "INCONCLUSIVE" and few.reasons


def test_no_bootstrap_samples_give_nan_bounds_and_no_verdict():
    result = compare_paired(CANDIDATE, BASELINE, bootstrap_samples=0)
    for interval in (result.accuracy_delta, result.cost_per_success_ratio):
        assert math.isnan(interval.lower) and math.isnan(interval.upper)
    assert result.accuracy_delta.estimate == pytest.approx(0.1)
    assert (result.accuracy_verdict, result.cost_verdict, result.verdict) == (
        "INCONCLUSIVE", "INCONCLUSIVE", "INCONCLUSIVE")
    assert "lower=NaN, upper=NaN" in repr(result.accuracy_delta)


def test_a_baseline_that_never_passes_and_interval_text():
    result = compare_paired(CANDIDATE, run("base", 1, 0.02))
    assert math.isinf(result.baseline.cost_per_success_usd)
    assert "cost_per_success_usd=inf" in repr(result.baseline)
    assert result.cost_per_success_ratio.estimate == 0.0


@pytest.mark.parametrize("kwargs, error, text", [
    ({"seed": -1}, OverflowError, "number too small to fit in target type"),
    ({"seed": 2 ** 32}, OverflowError, "number too large to fit in target type"),
    ({"seed": 2 ** 64}, OverflowError, None),
    ({"seed": 1.0}, TypeError,
     "argument 'seed': 'float' object cannot be interpreted as an integer"),
    ({"min_paired_tasks": -1}, OverflowError, None),
    ({"min_paired_tasks": 3.0}, TypeError,
     "argument 'min_paired_tasks': 'float' object cannot be interpreted as an integer"),
    ({"bootstrap_samples": "5"}, TypeError, "argument 'bootstrap_samples': "),
    ({"confidence": "high"}, TypeError, "argument 'confidence': must be real number, not str"),
    ({"margin": 1}, TypeError, "compare_paired() got an unexpected keyword argument 'margin'"),
])
def test_option_errors(kwargs, error, text):
    with pytest.raises(error) as raised:
        compare_paired(CANDIDATE, BASELINE, **kwargs)
    if text is not None:
        assert str(raised.value).startswith(text)
    if error is OverflowError:
        assert not str(raised.value).startswith("argument")


def test_options_are_converted_before_the_trials():
    with pytest.raises(TypeError, match="^argument 'accuracy_margin': "):
        compare_paired(5, [None], accuracy_margin="x")


@pytest.mark.parametrize("candidate, baseline, error, text", [
    ([None], BASELINE, ValueError, "Expected EvalTrial instance or trial dict"),
    (CANDIDATE, 3, TypeError, "'int' object is not iterable"),
    ([EvalTrial("a", "a", "m", 1.0, True)], BASELINE, ValueError,
     "Paired comparison needs a taskId on each trial (test case / dataset example ID). Supported "
     "adapters fill it automatically; for custom JSON/CSV add a \"taskId\" / \"task_id\" field."),
])
def test_trial_errors(candidate, baseline, error, text):
    with pytest.raises(error) as raised:
        compare_paired(candidate, baseline)
    assert str(raised.value) == text


def test_runs_may_be_any_iterable_of_trials_and_dicts():
    dicts = ({"configId": "base", "taskId": t.task_id, "passed": t.passed, "costUsd": t.cost_usd}
             for t in BASELINE)
    assert summary(compare_paired(tuple(CANDIDATE), dicts)) == summary(
        compare_paired(CANDIDATE, BASELINE))


def test_reads_are_copies_and_results_are_read_only():
    result = compare_paired(CANDIDATE, BASELINE)
    first, second = result.candidate, result.candidate
    assert first is not second and first != second
    assert first.success_rate == second.success_rate
    result.reasons.append("x")
    assert "x" not in result.reasons
    delta = result.accuracy_delta
    del result
    assert delta.estimate == pytest.approx(0.1)
    with pytest.raises(AttributeError):
        compare_paired(CANDIDATE, BASELINE).verdict = "WORSE"
    with pytest.raises(AttributeError):
        delta.lower = 0.0
    for cls in (Interval, ArmSummary, PairedComparisonResult):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()


def test_reprs_use_fixed_decimals():
    result = compare_paired(CANDIDATE, BASELINE, seed=11)
    delta, ratio = result.accuracy_delta, result.cost_per_success_ratio
    assert repr(delta) == (f"Interval(estimate={delta.estimate:.4f}, lower={delta.lower:.4f}, "
                           f"upper={delta.upper:.4f})")
    assert repr(result).endswith(f"cost_ratio={ratio.estimate:.2f})")
