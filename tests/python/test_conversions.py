"""Trial conversions between the core records and the Python classes: token counts, the compact
metadata text, and trial arguments given as EvalTrial instances or trial dicts."""

import json
import math
import types
from collections import OrderedDict

import pytest

import korvex
from korvex import EvalTrial, ParetoOptimizer, TrialStep, parse_eval_data

MAX = 2 ** 63 - 1
MIN = -2 ** 63


def load_one(record):
    """One native trial object read by the importer and converted to an EvalTrial."""
    trials = parse_eval_data(json.dumps([record], ensure_ascii=False))
    assert len(trials) == 1
    return trials[0]


def stored_metadata_text(trial, monkeypatch):
    """The metadata text exactly as the trial holds it."""
    with monkeypatch.context() as patch:
        patch.setattr(json, "loads", lambda text: text)
        return trial.metadata


# ---- core -> Python ------------------------------------------------------------------------------

@pytest.mark.parametrize("number, count", [
    (1234.9, 1234),
    (-2.7, -2),
    (-0.5, 0),
    (12, 12),
    (1e30, MAX),
    (-1e30, MIN),
    (9223372036854774784, 9223372036854774784),  # the largest double below 2**63
    (9223372036854775807, MAX),                  # reads as 2**63
    (-9223372036854775808, MIN),
])
def test_token_counts_truncate_and_saturate(number, count):
    trial = load_one({"configId": "c", "promptTokens": number, "steps": [
        {"step": "s", "completionTokens": number}]})
    assert trial.prompt_tokens == count
    assert trial.steps[0].completion_tokens == count
    assert trial.completion_tokens is None and trial.steps[0].prompt_tokens is None


def test_every_field_is_carried_over():
    trial = load_one({
        "trialId": "t1", "taskId": "task", "configId": "c", "configName": "C", "model": "m",
        "provider": "p", "promptVersion": "v", "costUsd": 0.5, "passed": True,
        "errorCategory": "E", "errorMessage": "msg", "durationMs": 12.5, "promptTokens": 1,
        "completionTokens": 2, "cachedTokens": 3, "cacheWriteTokens": 4, "reasoningTokens": 5,
        "steps": [{"step": "s", "model": "sm", "provider": "sp", "costUsd": 0.1,
                   "durationMs": 3, "promptTokens": 6, "completionTokens": 7, "passed": False}],
        "unknown": "dropped",
    })
    assert trial == EvalTrial(
        "c", "C", "m", 0.5, True, provider="p", prompt_version="v", trial_id="t1",
        error_category="E", error_message="msg", duration_ms=12.5, prompt_tokens=1,
        completion_tokens=2, cached_tokens=3, cache_write_tokens=4, reasoning_tokens=5,
        task_id="task", steps=[TrialStep("s", "sm", 0.1, provider="sp", duration_ms=3.0,
                                         prompt_tokens=6, completion_tokens=7, passed=False)])


def test_steps_presence_is_kept():
    assert load_one({"configId": "c"}).steps is None
    assert load_one({"configId": "c", "steps": []}).steps == []
    assert load_one({"configId": "c", "steps": [5, {"model": "no step name"}]}).steps == []


@pytest.mark.parametrize("metadata, text", [
    ({"a": 1.0, "b": "é"}, '{"a":1.0,"b":"é"}'),
    ({"z": 1, "a": {"y": [], "b": {}}, "t": True, "f": False, "n": None},
     '{"z":1,"a":{"y":[],"b":{}},"t":true,"f":false,"n":null}'),
    ([1, -1, 18446744073709551615, 2.0, 0.25, 1e-5, 1.5e-7, 1e16, 1.2345e20, 0.0, -0.0,
      123456789012345.6, 9999999999999998.0, 9.5e-6, -3e300],
     "[1,-1,18446744073709551615,2.0,0.25,0.00001,1.5e-7,1e16,1.2345e20,0.0,-0.0,"
     "123456789012345.6,9999999999999998.0,9.5e-6,-3e300]"),
    ("\"\\/\b\f\n\r\t\x01\x1f\x7f é 😀", '"\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é 😀"'),
    (None, "null"),
    (0, "0"),
])
def test_metadata_is_held_as_compact_json(metadata, text, monkeypatch):
    trial = load_one({"configId": "c", "metadata": metadata})
    assert stored_metadata_text(trial, monkeypatch) == text
    assert json.dumps(trial.metadata) == json.dumps(metadata)


def test_metadata_number_kinds_and_null():
    trial = load_one({"configId": "c", "metadata": {"a": 1.0, "b": 1}})
    assert type(trial.metadata["a"]) is float and type(trial.metadata["b"]) is int
    null = load_one({"configId": "c", "metadata": None})
    absent = load_one({"configId": "c"})
    assert null.metadata is None and absent.metadata is None
    assert null != absent


def test_loaded_trial_equals_python_trial_except_for_metadata_text():
    record = {"configId": "c", "configName": "C", "model": "m", "provider": "p",
              "costUsd": 1, "passed": True}
    built = EvalTrial("c", "C", "m", 1.0, True, provider="p")
    assert load_one(record) == built
    with_metadata = load_one(dict(record, metadata={"a": 1}))
    assert with_metadata.metadata == {"a": 1}
    assert with_metadata != EvalTrial("c", "C", "m", 1.0, True, provider="p", metadata={"a": 1})


def test_copies_of_a_loaded_trial_keep_its_metadata_apart(monkeypatch):
    loaded = load_one({"configId": "c", "metadata": {"k": [1, 2.0], "s": "é"}})
    optimizer = ParetoOptimizer([loaded])
    # Compared before either side's metadata was ever read, then after.
    assert optimizer.trials == [loaded]
    assert stored_metadata_text(optimizer.trials[0], monkeypatch) == '{"k":[1,2.0],"s":"é"}'
    assert optimizer.trials[0] == loaded
    loaded.metadata = {"k": 1}
    assert optimizer.trials[0].metadata == {"k": [1, 2.0], "s": "é"}
    assert optimizer.trials[0] != loaded
    assert stored_metadata_text(loaded, monkeypatch) == '{"k": 1}'


# ---- Python -> core -------------------------------------------------------------------------------

def totals(*trials):
    result = ParetoOptimizer(trials).compute()
    (metrics,) = result.all_configurations
    return metrics


def test_counts_reach_the_engine_as_the_nearest_double():
    metrics = totals(EvalTrial("c", "C", "m", 1.0, True, prompt_tokens=9007199254740993,
                               completion_tokens=-7))
    assert metrics.total_prompt_tokens == 9007199254740992
    assert metrics.total_completion_tokens == -7
    assert metrics.total_cached_tokens is None


def test_core_totals_saturate_when_they_overflow():
    trials = parse_eval_data(json.dumps([
        {"configId": "c", "promptTokens": 1e308, "completionTokens": -1e308, "cachedTokens": 2.9},
        {"configId": "c", "promptTokens": 1e308, "completionTokens": -1e308, "cachedTokens": 2.9},
    ]))
    metrics = totals(*trials)
    assert trials[0].prompt_tokens == MAX
    assert (metrics.total_prompt_tokens, metrics.total_completion_tokens) == (MAX, MIN)
    assert metrics.total_cached_tokens == 4


def test_unreadable_metadata_is_dropped_silently_for_the_engine():
    trial = EvalTrial("c", "C", "m", 1.0, True, metadata={"x": math.nan, "y": math.inf})
    assert math.isnan(trial.metadata["x"])
    assert totals(trial).total_trials == 1


# ---- Trial arguments (EvalTrial or dict) ---------------------------------------------------------

def through_trial_argument(trials):
    """Trials taken by the trial-argument rule and handed back unchanged by suite pruning."""
    result = korvex.prune_suite(trials, min_pass_rate=0.0, max_pass_rate=1.0, by_entropy=False)
    return result.retained_trials


def test_trial_dicts_are_read_like_native_trial_objects():
    (trial,) = through_trial_argument([{"configId": "c", "passed": True, "prompt_tokens": 5,
                                        "completionTokens": 3, "task_id": "t", "extra": 1}])
    assert (trial.config_id, trial.passed, trial.provider, trial.prompt_tokens,
            trial.completion_tokens, trial.task_id) == ("c", True, "", None, 3, "t")


def test_instances_and_dicts_mix_in_iteration_order():
    instance = EvalTrial("a", "A", "m", 1.0, True, task_id="1", prompt_tokens=9007199254740993)
    trials = through_trial_argument(
        (t for t in [instance, OrderedDict(configId="b", taskId="2")]))
    assert [t.config_id for t in trials] == ["a", "b"]
    assert trials[0].prompt_tokens == 9007199254740992


def test_metadata_crossing_twice_takes_the_compact_text(monkeypatch):
    (kept, dropped) = through_trial_argument([
        EvalTrial("a", "A", "m", 1.0, True, task_id="1", metadata={"k": [1, 2.0]}),
        EvalTrial("b", "B", "m", 1.0, True, task_id="2", metadata=math.nan),
    ])
    assert stored_metadata_text(kept, monkeypatch) == '{"k":[1,2.0]}'
    assert dropped.metadata is None


class RaisingAfterTwo:
    def __iter__(self):
        yield {"configId": "a"}
        yield {"configId": "b"}
        raise RuntimeError("iteration failed")


@pytest.mark.parametrize("trials, error, text", [
    ({"configId": "c"}, ValueError, "Expected EvalTrial instance or trial dict"),
    ("abc", ValueError, "Expected EvalTrial instance or trial dict"),
    ([None], ValueError, "Expected EvalTrial instance or trial dict"),
    ([types.MappingProxyType({"configId": "c"})], ValueError,
     "Expected EvalTrial instance or trial dict"),
    ([TrialStep("s", "m", 1)], ValueError, "Expected EvalTrial instance or trial dict"),
    (5, TypeError, "'int' object is not iterable"),
    (RaisingAfterTwo(), RuntimeError, "iteration failed"),
    ([{"costUsd": math.nan}], ValueError, "Invalid trial dict: costUsd is NaN; a cost, a token "
     "count or any other number of a trial must be finite"),
    ([{"costUsd": math.inf}], ValueError, "Invalid trial dict: costUsd is Infinity; a cost, a token "
     "count or any other number of a trial must be finite"),
    ([{"costUsd": -math.inf}], ValueError, "Invalid trial dict: costUsd is -Infinity; a cost, a "
     "token count or any other number of a trial must be finite"),
    ([{"configId": "c", "tags": {"x"}}], TypeError, "Object of type set is not JSON serializable"),
])
def test_trial_argument_errors_pass_without_prefix(trials, error, text):
    with pytest.raises(error) as raised:
        through_trial_argument(trials)
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_a_trial_held_for_writing_is_not_taken_as_a_trial():
    trial = EvalTrial("a", "A", "m", 1.0, True)
    seen = []

    class Probe(dict):
        def items(self):
            try:
                through_trial_argument([trial])
            except ValueError as error:
                seen.append(str(error))
            return super().items()

    trial.metadata = Probe(k=1)
    assert seen == ["Expected EvalTrial instance or trial dict"]
