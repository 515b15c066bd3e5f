"""shannon_entropy_bits, prune_suite, PruneSuiteResult and TaskSignalMetrics: the entropy,
task classification and ordering, the summary dict, representations and argument errors."""

import math

import pytest

from korvex import (EvalTrial, PruneSuiteResult, TaskSignalMetrics, prune_suite,
                    shannon_entropy_bits)


def trial(task, passed, cost=0.01, duration=None):
    return EvalTrial("c", "C", "m", cost, passed, task_id=task, duration_ms=duration)


# easy: always passes; coin: 1 of 2; hard: never; mid: 3 of 4 (entropy 0.811, kept at 0.2..0.8).
TRIALS = ([trial("easy", True)] * 4 + [trial("coin", True), trial("coin", False)]
          + [trial("hard", False)] * 4 + [trial("mid", i < 3, duration=5.0) for i in range(4)])


@pytest.mark.parametrize("p, expected", [
    (0.5, 1.0), (0, 0.0), (1, 0.0), (-0.2, 0.0), (1.5, 0.0), (-1, 0.0), (math.nan, 0.0),
    (math.inf, 0.0), (-math.inf, 0.0), (0.25, pytest.approx(0.8112781, abs=1e-7)),
])
def test_entropy(p, expected):
    result = shannon_entropy_bits(p)
    assert type(result) is float and result == expected


def test_entropy_argument_errors():
    with pytest.raises(TypeError) as raised:
        shannon_entropy_bits("0.5")
    assert str(raised.value) == "argument 'p': must be real number, not str"
    assert shannon_entropy_bits(p=True) == 0.0
    with pytest.raises(TypeError, match=r"^shannon_entropy_bits\(\) missing 1 required"):
        shannon_entropy_bits()


def test_tasks_are_classified_and_only_retained_trials_come_back():
    result = prune_suite(TRIALS)
    rows = [(t.task_id, t.total_trials, t.passed_trials, t.pass_rate, t.status)
            for t in result.tasks]
    assert rows == [("easy", 4, 4, 1.0, "pruned_too_easy"), ("coin", 2, 1, 0.5, "retained"),
                    ("hard", 4, 0, 0.0, "pruned_too_hard"), ("mid", 4, 3, 0.75,
                                                            "pruned_too_easy")]
    assert [t.task_id for t in result.retained_trials] == ["coin", "coin"]
    assert (result.original_task_count, result.retained_task_count, result.pruned_task_count,
            result.pruned_too_easy_count, result.pruned_too_hard_count,
            result.pruned_insufficient_trials_count, result.original_trial_count,
            result.retained_trial_count, result.pruned_trial_count) == (4, 1, 3, 2, 1, 0, 14, 2, 12)
    assert result.retained_avg_entropy == 1.0
    assert (result.tasks[3].avg_duration_ms, result.tasks[0].avg_duration_ms) == (5.0, None)


def test_entropy_order_applies_to_retained_trials_only():
    result = prune_suite(TRIALS, 0.2, 0.8)
    assert [t.task_id for t in result.tasks] == ["easy", "coin", "hard", "mid"]
    assert [t.task_id for t in result.retained_trials] == ["coin", "coin", "mid", "mid", "mid",
                                                           "mid"]
    unordered = prune_suite(TRIALS[::-1], 0.2, 0.8, by_entropy=False)
    assert [t.task_id for t in unordered.retained_trials][:1] == ["mid"]


def test_equal_bounds_and_minimum_trials_are_accepted():
    equal = prune_suite(TRIALS, min_pass_rate=0.5, max_pass_rate=0.5)
    assert [t.task_id for t in equal.retained_trials] == ["coin", "coin"]
    thin = prune_suite(TRIALS, min_trials_per_task=3)
    assert thin.tasks[1].status == "pruned_insufficient_trials"
    assert prune_suite(TRIALS, min_trials_per_task=0).original_task_count == 4


def test_an_empty_suite():
    result = prune_suite([])
    assert (result.tasks, result.retained_trials, result.estimated_cost_reduction_percent,
            result.original_avg_entropy, result.retained_avg_entropy) == ([], [], 0.0, 0.0, 0.0)
    assert repr(result) == ("PruneSuiteResult(retained_tasks=0/0, pruned_tasks=0, cost_saved=0.0%, "
                            "avg_entropy=0.000)")


def test_summary_dict_rounds_half_away_and_never_lists_tasks():
    # 12.25 of 100 USD is pruned: the repr rounds the tie to even, the dict away from zero.
    trials = [trial("coin", True, 43.875), trial("coin", False, 43.875), trial("easy", True, 12.25)]
    result = prune_suite(trials)
    assert result.estimated_cost_reduction_percent == 12.25
    assert "cost_saved=12.2%" in repr(result)
    data = result.to_dict()
    assert list(data) == ["summary", "tasks"] and data["tasks"] == []
    assert data["summary"] == {
        "originalTaskCount": 2, "retainedTaskCount": 1, "prunedTaskCount": 1,
        "prunedTooEasyCount": 1, "prunedTooHardCount": 0, "prunedInsufficientTrialsCount": 0,
        "originalTrialCount": 3, "retainedTrialCount": 2, "prunedTrialCount": 1,
        "estimatedCostReductionPercent": 12.3, "originalAvgEntropyBits": 0.5,
        "retainedAvgEntropyBits": 1.0}
    assert type(data["summary"]["retainedAvgEntropyBits"]) is float
    third = prune_suite([trial("coin", True), trial("coin", False), trial("easy", True)])
    assert third.to_dict()["summary"]["estimatedCostReductionPercent"] == 33.3
    assert third.to_dict() is not third.to_dict()


def test_task_repr():
    (row,) = prune_suite([trial("t1", True), trial("t1", False)]).tasks
    assert repr(row) == "TaskSignalMetrics(task_id=t1, pass_rate=0.5000, entropy=1.000, status=retained)"
    assert str(row) == repr(row)


def test_reads_are_new_objects():
    result = prune_suite(TRIALS)
    first, second = result.tasks, result.tasks
    assert first is not second and first[0] is not second[0] and first[0] != second[0]
    kept = result.retained_trials
    kept[0].cost_usd = 99.0
    kept.clear()
    assert [t.cost_usd for t in result.retained_trials] == [0.01, 0.01]
    row = first[0]
    del result, first, second
    assert row.task_id == "easy"


def test_results_are_read_only():
    result = prune_suite(TRIALS)
    with pytest.raises(AttributeError):
        result.retained_task_count = 3
    with pytest.raises(AttributeError):
        result.tasks[0].status = "retained"
    for cls in (PruneSuiteResult, TaskSignalMetrics):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()
    with pytest.raises(TypeError):
        result.to_dict(True)
    assert PruneSuiteResult.to_dict.__text_signature__ == "($self)"


@pytest.mark.parametrize("kwargs, error, text", [
    ({"by_entropy": 1}, TypeError, "argument 'by_entropy': 'int' object cannot be converted to "),
    ({"by_entropy": None}, TypeError, "argument 'by_entropy': "),
    ({"min_trials_per_task": 2.0}, TypeError,
     "argument 'min_trials_per_task': 'float' object cannot be interpreted as an integer"),
    ({"min_trials_per_task": -1}, OverflowError, None),
    ({"min_pass_rate": None}, TypeError,
     "argument 'min_pass_rate': must be real number, not NoneType"),
    ({"max_pass_rate": "0.7"}, TypeError, "argument 'max_pass_rate': must be real number, not str"),
    ({"threshold": 1}, TypeError, "prune_suite() got an unexpected keyword argument 'threshold'"),
])
def test_argument_errors(kwargs, error, text):
    with pytest.raises(error) as raised:
        prune_suite(TRIALS, **kwargs)
    if text is not None:
        assert str(raised.value).startswith(text)
    else:
        assert not str(raised.value).startswith("argument")


def test_trial_errors_pass_unchanged():
    with pytest.raises(ValueError, match="^Expected EvalTrial instance or trial dict$"):
        prune_suite({"configId": "c"})
    with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
        prune_suite(None)
