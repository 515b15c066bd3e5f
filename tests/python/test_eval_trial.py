"""EvalTrial: construction, attribute kinds, metadata through `json`, steps as copies,
representation, value equality and borrow conflicts from re-entrant Python code."""

import json
import math
from collections import OrderedDict

import pytest

from korvex import EvalTrial, TrialStep

OPTIONAL_FIELDS = [
    "prompt_version", "trial_id", "error_category", "error_message", "duration_ms",
    "prompt_tokens", "completion_tokens", "cached_tokens", "cache_write_tokens",
    "reasoning_tokens", "metadata", "task_id", "steps",
]


def trial(**kwargs):
    return EvalTrial("cfg", "Config", "model", 0.25, True, **kwargs)


def test_required_arguments_only():
    t = trial()
    assert (t.config_id, t.config_name, t.model, t.cost_usd, t.passed, t.provider) == (
        "cfg", "Config", "model", 0.25, True, "custom")
    assert [getattr(t, name) for name in OPTIONAL_FIELDS] == [None] * 13
    assert repr(t) == ('EvalTrial(config_id="cfg", config_name="Config", model="model", '
                       'cost_usd=0.25, passed=True, provider="custom", task_id=None)')


def test_every_field_by_position_and_read_back():
    step = TrialStep("s", "m", 0.1)
    t = EvalTrial("c", "n", "m", 1, False, "openai", "v2", "t-1", "TIMEOUT", "took long", 250,
                  10, 20, 3, 4, 5, {"k": [1, 2]}, "task-9", (step, step))
    assert (t.cost_usd, t.provider, t.prompt_version, t.trial_id, t.error_category,
            t.error_message, t.duration_ms, t.prompt_tokens, t.completion_tokens,
            t.cached_tokens, t.cache_write_tokens, t.reasoning_tokens, t.metadata,
            t.task_id) == (1.0, "openai", "v2", "t-1", "TIMEOUT", "took long", 250.0, 10, 20, 3,
                           4, 5, {"k": [1, 2]}, "task-9")
    assert type(t.cost_usd) is float and type(t.duration_ms) is float
    assert t.steps == [step, step]


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((), {}, TypeError,
     "EvalTrial.__new__() missing 5 required positional arguments: 'config_id', 'config_name', "
     "'model', 'cost_usd', and 'passed'"),
    (("c", "n", "m", 1), {}, TypeError,
     "EvalTrial.__new__() missing 1 required positional argument: 'passed'"),
    (("c", "n", "m", 1, True) + (None,) * 15, {}, TypeError,
     "EvalTrial.__new__() takes from 5 to 19 positional arguments but 20 were given"),
    (("c", "n", "m", 1, True), {"config_id": "x"}, TypeError,
     "EvalTrial.__new__() got multiple values for argument 'config_id'"),
    (("c", "n", "m", 1, True), {"tokens": 1}, TypeError,
     "EvalTrial.__new__() got an unexpected keyword argument 'tokens'"),
    (("c", "n", "m", 1, True), {"provider": None}, TypeError,
     "argument 'provider': 'NoneType' object cannot be converted to 'str'"),
    (("c", "n", "m", 1, 1), {}, TypeError,
     "argument 'passed': 'int' object cannot be converted to 'bool'"),
    (("c", "n", "m", 1, None), {}, TypeError,
     "argument 'passed': 'NoneType' object cannot be converted to 'bool'"),
    (("c", "n", "m", "0.1", True), {}, TypeError,
     "argument 'cost_usd': must be real number, not str"),
    (("c", "n", "m", 1, True), {"prompt_tokens": 1.5}, TypeError,
     "argument 'prompt_tokens': 'float' object cannot be interpreted as an integer"),
    (("c", "n", "m", 1, True), {"reasoning_tokens": 2 ** 63}, OverflowError,
     "Python int too large to convert to C long"),
    (("c", "n", "m", 1, True), {"task_id": 3}, TypeError,
     "argument 'task_id': 'int' object cannot be converted to 'str'"),
    (("c", "n", "m", 1, True), {"steps": "abc"}, TypeError,
     "argument 'steps': 'str' object cannot be converted to a list: pass a list or tuple instead"),
    (("c", "n", "m", 1, True), {"steps": [{"step": "s"}]}, TypeError,
     "argument 'steps': 'dict' object cannot be converted to 'TrialStep'"),
    (("c", "n", "m", 1, True), {"steps": (s for s in [])}, TypeError,
     "argument 'steps': 'generator' object cannot be converted to 'Sequence'"),
    (("c", "n", "m", 1, True), {"steps": {1: 2}}, TypeError,
     "argument 'steps': 'dict' object cannot be converted to 'Sequence'"),
    # Metadata is encoded after `steps`, and json's own error carries no argument name.
    (("c", "n", "m", 1, True), {"metadata": {"s": {1}}}, TypeError,
     "Object of type set is not JSON serializable"),
    (("c", "n", "m", 1, True), {"metadata": {1}, "steps": 5}, TypeError,
     "argument 'steps': 'int' object cannot be converted to 'Sequence'"),
])
def test_construction_errors(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        EvalTrial(*args, **kwargs)
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_circular_metadata_raises_json_value_error():
    loop = []
    loop.append(loop)
    with pytest.raises(ValueError, match="^Circular reference detected$"):
        trial(metadata=loop)


@pytest.mark.parametrize("given, read", [
    ({"b": 1, "a": 2}, {"b": 1, "a": 2}),
    ({1: "x"}, {"1": "x"}),
    ((1, 2.5), [1, 2.5]),
    ("x", "x"),
    (False, False),
    (0, 0),
    ({}, {}),
    ("", ""),
    (OrderedDict(z=1, y=2), {"z": 1, "y": 2}),
])
def test_metadata_round_trips_through_json(given, read):
    t = trial(metadata=given)
    value = t.metadata
    assert value == read and type(value) is type(read)
    if isinstance(read, (dict, list)):
        assert list(value) == list(read)
        assert t.metadata is not value


def test_metadata_nan_is_stored_as_json_writes_it():
    t = trial(metadata={"x": math.nan})
    assert math.isnan(t.metadata["x"])


def test_metadata_reads_are_independent_copies():
    t = trial(metadata={"a": [1]})
    first = t.metadata
    first["a"].append(2)
    first["new"] = 1
    assert t.metadata == {"a": [1]}


def test_metadata_assignment():
    t = trial(metadata={"a": 1})
    with pytest.raises(TypeError) as raised:
        t.metadata = {"bad": {1, 2}}
    assert str(raised.value) == "Object of type set is not JSON serializable"
    assert t.metadata == {"a": 1}
    t.metadata = [1, "é"]
    assert t.metadata == [1, "é"]
    t.metadata = None
    assert t.metadata is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del t.metadata


def test_metadata_uses_the_json_module_at_call_time(monkeypatch):
    monkeypatch.setattr(json, "dumps", lambda value: "<" + str(value) + ">")
    monkeypatch.setattr(json, "loads", lambda text: ("loaded", text))
    t = trial(metadata=5)
    assert t.metadata == ("loaded", "<5>")
    monkeypatch.setattr(json, "dumps", lambda value: b"not text")
    with pytest.raises(TypeError) as raised:
        trial(metadata=5)
    assert str(raised.value) == "'bytes' object cannot be converted to 'str'"


def test_steps_are_copied_in_and_out():
    step = TrialStep("s", "m", 1.0)
    t = trial(steps=[step])
    step.cost_usd = 9.0
    assert t.steps[0].cost_usd == 1.0
    first, second = t.steps, t.steps
    assert first is not second and first[0] is not second[0]
    first[0].cost_usd = 5.0
    first.append(step)
    assert t.steps == [TrialStep("s", "m", 1.0)]
    t.steps = ()
    assert t.steps == []
    t.steps = None
    assert t.steps is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del t.steps


def test_steps_sequence_is_iterated_not_indexed():
    class Steps:
        def __len__(self):
            raise RuntimeError("length is only a hint")

        def __getitem__(self, index):
            raise AssertionError("not used")

        def __iter__(self):
            return iter([TrialStep("a", "m", 1), TrialStep("b", "m", 2)])

    assert [s.step for s in trial(steps=Steps()).steps] == ["a", "b"]


@pytest.mark.parametrize("name, value, error, text", [
    ("provider", None, TypeError, "argument 'provider': 'NoneType' object cannot be converted to 'str'"),
    ("passed", None, TypeError, "argument 'passed': 'NoneType' object cannot be converted to 'bool'"),
    ("passed", 1, TypeError, "argument 'passed': 'int' object cannot be converted to 'bool'"),
    ("cost_usd", None, TypeError, "argument 'cost_usd': must be real number, not NoneType"),
    ("cached_tokens", "1", TypeError,
     "argument 'cached_tokens': 'str' object cannot be interpreted as an integer"),
    ("steps", [TrialStep("s", "m", 1), 5], TypeError,
     "argument 'steps': 'int' object cannot be converted to 'TrialStep'"),
    ("steps", {TrialStep.__name__}, TypeError,
     "argument 'steps': 'set' object cannot be converted to 'Sequence'"),
])
def test_failed_assignment_keeps_the_value(name, value, error, text):
    t = trial(cached_tokens=1, steps=[])
    before = getattr(t, name)
    with pytest.raises(error) as raised:
        setattr(t, name, value)
    assert str(raised.value) == text
    assert getattr(t, name) == before


def test_optional_assignments():
    t = trial(task_id="x", duration_ms=1.0, prompt_tokens=1)
    t.task_id = None
    t.duration_ms = None
    t.prompt_tokens = None
    assert (t.task_id, t.duration_ms, t.prompt_tokens) == (None, None, None)
    t.prompt_tokens = True
    t.duration_ms = 3
    assert (t.prompt_tokens, t.duration_ms) == (1, 3.0)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del t.config_id


def test_attribute_docstrings():
    assert EvalTrial.task_id.__doc__ == (
        "Stable ID of the test case / dataset example; enables paired comparisons.")
    assert EvalTrial.steps.__doc__.startswith(
        "Optional step-level decomposition for multi-model or agentic trials.")


@pytest.mark.parametrize("t, text", [
    (EvalTrial("a", "b", "c", 1, False, task_id="t"),
     'EvalTrial(config_id="a", config_name="b", model="c", cost_usd=1, passed=False, '
     'provider="custom", task_id="t")'),
    (EvalTrial('q"\n', "it's é", "\t", 0.5, True, provider="\\"),
     'EvalTrial(config_id="q\\"\\n", config_name="it\'s é", model="\\t", cost_usd=0.5, '
     'passed=True, provider="\\\\", task_id=None)'),
    (EvalTrial("a", "b", "c", 1e-7, True), 'EvalTrial(config_id="a", config_name="b", model="c", '
     'cost_usd=0.0000001, passed=True, provider="custom", task_id=None)'),
    (EvalTrial("a", "b", "c", -0.0, True), 'EvalTrial(config_id="a", config_name="b", model="c", '
     'cost_usd=-0, passed=True, provider="custom", task_id=None)'),
    (EvalTrial("a", "b", "c", -1e21, True, task_id="\u200b\0"),
     'EvalTrial(config_id="a", config_name="b", model="c", cost_usd=-1' + "0" * 21 + ', '
     'passed=True, provider="custom", task_id="\\u{200b}\\0")'),
])
def test_representation(t, text):
    assert repr(t) == text
    assert str(t) == text


def test_value_equality():
    assert trial(task_id="x") == trial(task_id="x")
    assert not trial(task_id="x") != trial(task_id="x")
    assert EvalTrial("c", "n", "m", 0.0, True) == EvalTrial("c", "n", "m", -0.0, True)
    assert trial(steps=[]) != trial()
    assert trial(steps=[TrialStep("s", "m", 1)]) == trial(steps=(TrialStep("s", "m", 1),))
    assert trial(steps=[TrialStep("s", "m", 1)]) != trial(steps=[TrialStep("s", "m", 2)])
    # Metadata compares as the stored text.
    assert trial(metadata={"a": 1, "b": 2}) != trial(metadata={"b": 2, "a": 1})
    assert trial(metadata={"a": 1}) == trial(metadata={"a": 1})
    assert trial(metadata=0) != trial()
    for other in (TrialStep("cfg", "model", 0.25), {"configId": "cfg"}, 5):
        assert not trial() == other and trial() != other
    with pytest.raises(TypeError):
        trial() < trial()
    with pytest.raises(TypeError, match="^unhashable type: 'korvex.EvalTrial'$"):
        hash(trial())
    with pytest.raises(TypeError):
        {trial()}


# ---- Borrow conflicts through re-entrant Python code --------------------------------------------

def test_metadata_setter_holds_the_trial_for_writing_while_json_runs():
    t = trial(metadata={"old": True})
    seen = []

    class Items(dict):
        def items(self):
            try:
                t.cost_usd
            except RuntimeError as error:
                seen.append(str(error))
            return super().items()

    t.metadata = Items(a=1)
    assert seen == ["Already mutably borrowed"]
    assert t.metadata == {"a": 1}

    class Raising(dict):
        def items(self):
            t.cost_usd
            return super().items()

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        t.metadata = Raising(b=2)
    assert t.metadata == {"a": 1}


def test_metadata_getter_holds_a_shared_borrow_while_json_runs(monkeypatch):
    t = trial(metadata=[1])
    real_loads = json.loads

    def loads(text):
        assert repr(t).startswith("EvalTrial(")  # reading is allowed
        t.cost_usd = 1.0
        return real_loads(text)

    monkeypatch.setattr(json, "loads", loads)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        t.metadata
    assert t.cost_usd == 0.25


def test_setter_conversion_runs_before_the_borrow():
    t = trial()

    class Sneaky:
        def __float__(self):
            t.model = "changed during conversion"
            return 4.0

    t.cost_usd = Sneaky()
    assert (t.cost_usd, t.model) == (4.0, "changed during conversion")

    class Steps:
        def __len__(self):
            return 1

        def __getitem__(self, index):
            raise IndexError

        def __iter__(self):
            t.task_id = "set while iterating"
            yield TrialStep("s", "m", 1)

    t.steps = Steps()
    assert t.task_id == "set while iterating" and len(t.steps) == 1


def test_equality_with_a_trial_held_for_writing_is_not_a_value_comparison():
    t = trial(metadata=[1])
    other = trial(metadata=[1])
    results = []

    class Compare(dict):
        def items(self):
            results.append((t == other, other == t, t != other))
            return super().items()

    t.metadata = Compare(a=1)
    assert results == [(False, False, True)]
