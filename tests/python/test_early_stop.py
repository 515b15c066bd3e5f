"""EarlyStopMonitor and EarlyStopDecision: settings and their errors, feeding trials one at a
time and in batches, the stored stop, the decision's attributes, dict, JSON text and repr."""

import json
import math

import pytest

from korvex import EarlyStopDecision, EarlyStopMonitor, EvalTrial

NEEDS_REFERENCE = ("Early stopping needs reference results with taskIds (e.g. the last baseline "
                   "run) and/or a threshold (min success rate, max cost per success, max spend).")


def trial(config, task, passed, cost=0.01):
    return EvalTrial(config, config, "m", cost, passed, task_id=None if task is None else str(task))


REFERENCE = [trial("base", i, True, 0.02) for i in range(100)]


def figures(decision):
    return (decision.action, decision.should_stop, decision.message, decision.reference,
            decision.paired_tasks, decision.candidate_tasks, decision.candidate_spend_usd,
            decision.candidate_avg_cost_per_task_usd, decision.estimated_savings_usd,
            decision.candidate_trials, decision.candidate_success_rate,
            decision.candidate_cost_per_success_usd, decision.raw_json)


def test_a_worse_candidate_stops_and_stays_stopped():
    monitor = EarlyStopMonitor(REFERENCE, total_tasks=100)
    for i in range(100):
        decision = monitor.add(trial("cand", i, i % 2 == 0))
        assert decision.should_stop == (decision.action != "CONTINUE")
        if decision.should_stop:
            break
    assert (decision.action, decision.reference, decision.candidate_trials) == (
        "STOP_WORSE_THAN_BASELINE", "base", i + 1)
    assert decision.estimated_savings_usd > 0
    stored = figures(decision)
    after = monitor.add(trial("cand", 1000, True))
    assert after is not decision and figures(after) == stored
    assert figures(monitor.decision()) == stored
    assert figures(monitor.add_all([trial("cand", 2000, True)] * 3)) == stored


def test_settings_only_monitors_and_batches_stop_at_the_first_stop():
    monitor = EarlyStopMonitor(max_spend_usd=2)
    decision = monitor.add_all([trial("c", i, True, 1.0) for i in range(5)])
    assert (decision.action, decision.candidate_trials, decision.candidate_spend_usd) == (
        "STOP_BUDGET_EXCEEDED", 2, 2.0)
    assert monitor.decision().candidate_trials == 2
    assert '"candidateSpendUsd":2.0' in decision.raw_json
    assert type(decision.to_dict()["candidateSpendUsd"]) is float
    assert EarlyStopMonitor(min_success_rate=0.5).decision().action == "CONTINUE"


def test_decision_and_empty_batches_record_nothing():
    monitor = EarlyStopMonitor(REFERENCE)
    first, second = monitor.decision(), monitor.decision()
    assert first is not second and figures(first) == figures(second)
    assert (first.action, first.should_stop, first.candidate_trials) == ("CONTINUE", False, 0)
    assert figures(monitor.add_all([])) == figures(first)
    monitor.add(trial("cand", 1, True))
    assert monitor.add_all(iter(())).candidate_trials == 1


def test_a_failing_batch_records_none_of_it():
    monitor = EarlyStopMonitor(REFERENCE)
    with pytest.raises(ValueError, match="^Expected EvalTrial instance or trial dict$"):
        monitor.add_all([trial("cand", 1, True), {"configId": "cand", "taskId": "2"}, 7])
    with pytest.raises(ValueError, match="^Expected EvalTrial instance or trial dict$"):
        monitor.add("trial")
    assert monitor.decision().candidate_trials == 0


def test_the_monitor_keeps_its_own_reference():
    reference = [trial("base", i, True) for i in range(30)]
    dicts = [{"configId": "base", "taskId": str(i), "passed": True} for i in range(30)]
    monitors = [EarlyStopMonitor(reference), EarlyStopMonitor(dicts)]
    for t in reference:
        t.passed = False
        t.task_id = "changed"
    for d in dicts:
        d["passed"] = False
    reference.clear()
    dicts.clear()
    for monitor in monitors:
        decisions = [monitor.add(trial("cand", i, False)) for i in range(25)]
        assert decisions[-1].action == "STOP_WORSE_THAN_BASELINE"


def test_candidate_is_the_first_config_unless_named():
    monitor = EarlyStopMonitor(REFERENCE, candidate_config_id="cand")
    assert monitor.add(trial("other", 1, True)).candidate_trials == 0
    assert monitor.add(trial("cand", 1, True)).candidate_trials == 1
    first_seen = EarlyStopMonitor(REFERENCE)
    first_seen.add(trial("x", 1, True))
    assert first_seen.add(trial("y", 2, True)).candidate_trials == 1


def test_stop_when_better():
    reference = [trial("base", i, i % 2 == 0) for i in range(60)]
    decisions = {}
    for flag in (False, True):
        monitor = EarlyStopMonitor(reference, stop_when_better=flag)
        decisions[flag] = monitor.add_all([trial("cand", i, True) for i in range(60)])
    assert decisions[True].action == "STOP_BETTER_THAN_BASELINE"
    assert decisions[False].action == "CONTINUE"


@pytest.mark.parametrize("kwargs, error, text", [
    ({}, ValueError, NEEDS_REFERENCE),
    ({"reference_trials": [trial("base", None, True)]}, ValueError, NEEDS_REFERENCE),
    ({"reference_trials": REFERENCE, "baseline_config_id": "nope"}, ValueError,
     'Baseline config "nope" not found in reference results.'),
    ({"min_success_rate": 0.5, "stop_when_better": None}, TypeError,
     "argument 'stop_when_better': 'NoneType' object cannot be converted to 'bool'"),
    ({"min_success_rate": 0.5, "stop_when_better": 1}, TypeError,
     "argument 'stop_when_better': 'int' object cannot be converted to 'bool'"),
    ({"min_success_rate": 0.5, "alpha": "x"}, TypeError,
     "argument 'alpha': must be real number, not str"),
    ({"min_success_rate": 0.5, "min_paired_tasks": 2.0}, TypeError,
     "argument 'min_paired_tasks': 'float' object cannot be interpreted as an integer"),
    ({"min_success_rate": 0.5, "total_tasks": -1}, OverflowError, None),
    ({"min_success_rate": 0.5, "candidate_config_id": 3}, TypeError,
     "argument 'candidate_config_id': 'int' object cannot be converted to "),
    # Settings are converted before the reference trials.
    ({"reference_trials": [None], "max_spend_usd": "x"}, TypeError,
     "argument 'max_spend_usd': must be real number, not str"),
    ({"reference_trials": [None], "max_spend_usd": 1}, ValueError,
     "Expected EvalTrial instance or trial dict"),
    ({"reference": REFERENCE}, TypeError,
     "EarlyStopMonitor.__new__() got an unexpected keyword argument 'reference'"),
])
def test_constructor_errors(kwargs, error, text):
    with pytest.raises(error) as raised:
        EarlyStopMonitor(**kwargs)
    if text is not None:
        assert str(raised.value).startswith(text)


def test_method_argument_errors():
    monitor = EarlyStopMonitor(REFERENCE)
    with pytest.raises(TypeError) as raised:
        monitor.add()
    assert str(raised.value) == "EarlyStopMonitor.add() missing 1 required positional argument: 'trial'"
    with pytest.raises(TypeError, match="^'int' object is not iterable$"):
        monitor.add_all(3)
    with pytest.raises(TypeError):
        monitor.decision(1)


def test_re_entrant_calls_fail_and_leave_the_monitor_as_it_was():
    monitor = EarlyStopMonitor(REFERENCE)
    seen = []

    def trials():
        for call in (lambda: monitor.add(trial("cand", 9, True)), monitor.decision):
            with pytest.raises(RuntimeError) as raised:
                call()
            seen.append(str(raised.value))
        yield trial("cand", 1, True)

    assert monitor.add_all(trials()).candidate_trials == 1
    assert seen == ["Already borrowed", "Already mutably borrowed"]


def test_decision_dict_json_and_repr():
    monitor = EarlyStopMonitor(REFERENCE, total_tasks=100)
    decision = monitor.add_all([trial("cand", i, i % 2 == 0) for i in range(100)])
    data = decision.to_dict()
    assert data == json.loads(decision.raw_json)
    assert data is not decision.to_dict()
    data["action"] = "changed"
    assert decision.to_dict()["action"] == decision.action
    assert " " not in decision.raw_json.replace(json.dumps(decision.message), "")
    assert repr(decision) == ("EarlyStopDecision(action=STOP_WORSE_THAN_BASELINE, "
                              f"should_stop=true, message={decision.message})")
    assert '"base"' in decision.message and str(decision) == repr(decision)
    assert repr(EarlyStopMonitor(REFERENCE).decision()).startswith(
        "EarlyStopDecision(action=CONTINUE, should_stop=false, message=")


def test_decisions_are_read_only_and_outlive_the_monitor():
    monitor = EarlyStopMonitor(max_spend_usd=1)
    decision = monitor.add(trial("c", 1, True, 0.5))
    del monitor
    assert (decision.action, decision.candidate_spend_usd) == ("CONTINUE", 0.5)
    with pytest.raises(AttributeError):
        decision.action = "STOP"
    with pytest.raises(TypeError, match="^No constructor defined for EarlyStopDecision$"):
        EarlyStopDecision()
    assert math.isinf(EarlyStopMonitor(max_spend_usd=5).add_all(
        [trial("c", i, False) for i in range(3)]).candidate_cost_per_success_usd)
