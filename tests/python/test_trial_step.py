"""TrialStep: construction, attribute kinds, copies, representation and value equality."""

import pytest

from korvex import EvalTrial, TrialStep

REAL_NUMBER = "must be real number, not {}"


class Index:
    """An object that is an integer only through `__index__`."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class FloatLike:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("kwargs, expected", [
    ({}, dict(step="plan", model="m", cost_usd=0.5, provider=None, duration_ms=None,
              prompt_tokens=None, completion_tokens=None, passed=None)),
    (dict(provider="openai", duration_ms=250, prompt_tokens=True, completion_tokens=-5,
          passed=False),
     dict(step="plan", model="m", cost_usd=0.5, provider="openai", duration_ms=250.0,
          prompt_tokens=1, completion_tokens=-5, passed=False)),
    (dict(provider=None, duration_ms=None, prompt_tokens=Index(7), passed=None),
     dict(step="plan", model="m", cost_usd=0.5, provider=None, duration_ms=None,
          prompt_tokens=7, completion_tokens=None, passed=None)),
])
def test_construction_defaults_and_kinds(kwargs, expected):
    step = TrialStep("plan", "m", 0.5, **kwargs)
    assert {name: getattr(step, name) for name in expected} == expected
    assert type(step.duration_ms) is (float if expected["duration_ms"] is not None else type(None))


def test_all_parameters_by_keyword_and_number_conversions():
    step = TrialStep(passed=True, completion_tokens=2, prompt_tokens=1, duration_ms=FloatLike(),
                     provider="p", cost_usd=3, model="m", step="s")
    assert (step.step, step.model, step.cost_usd, step.provider, step.duration_ms,
            step.prompt_tokens, step.completion_tokens, step.passed) == (
        "s", "m", 3.0, "p", 2.5, 1, 2, True)
    assert type(step.cost_usd) is float


@pytest.mark.parametrize("args, kwargs, error, text", [
    (("s", "m"), {}, TypeError,
     "TrialStep.__new__() missing 1 required positional argument: 'cost_usd'"),
    ((), {}, TypeError, "TrialStep.__new__() missing 3 required positional arguments: "
                        "'step', 'model', and 'cost_usd'"),
    ((), {"cost_usd": 1}, TypeError,
     "TrialStep.__new__() missing 2 required positional arguments: 'step' and 'model'"),
    (("s", "m", 1, None, None, None, None, None, None), {}, TypeError,
     "TrialStep.__new__() takes from 3 to 8 positional arguments but 9 were given"),
    (("s", "m", 1), {"step": "x"}, TypeError,
     "TrialStep.__new__() got multiple values for argument 'step'"),
    (("s", "m", 1), {"cost": 1}, TypeError,
     "TrialStep.__new__() got an unexpected keyword argument 'cost'"),
    ((None, "m", 1), {}, TypeError,
     "argument 'step': 'NoneType' object cannot be converted to 'str'"),
    ((b"s", "m", 1), {}, TypeError,
     "argument 'step': 'bytes' object cannot be converted to 'str'"),
    (("s", "m", "0.1"), {}, TypeError, "argument 'cost_usd': " + REAL_NUMBER.format("str")),
    (("s", "m", None), {}, TypeError, "argument 'cost_usd': " + REAL_NUMBER.format("NoneType")),
    (("s", "m", 2 ** 1024), {}, OverflowError, "int too large to convert to float"),
    (("s", "m", 1), {"prompt_tokens": 1.5}, TypeError,
     "argument 'prompt_tokens': 'float' object cannot be interpreted as an integer"),
    (("s", "m", 1), {"completion_tokens": 2 ** 63}, OverflowError,
     "Python int too large to convert to C long"),
    (("s", "m", 1), {"passed": 1}, TypeError,
     "argument 'passed': 'int' object cannot be converted to 'bool'"),
    (("s", "m", 1), {"provider": 5}, TypeError,
     "argument 'provider': 'int' object cannot be converted to 'str'"),
    (("s", "\udc80", 1), {}, UnicodeEncodeError, None),
])
def test_construction_errors(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        TrialStep(*args, **kwargs)
    assert type(raised.value) is error
    if text is not None:
        assert str(raised.value) == text


def test_argument_prefix_keeps_the_cause_of_a_hook_error():
    class Failing:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as error:
                raise TypeError("bad index") from error

    with pytest.raises(TypeError) as raised:
        TrialStep("s", "m", 1, prompt_tokens=Failing())
    assert str(raised.value) == "argument 'prompt_tokens': bad index"
    assert isinstance(raised.value.__cause__, KeyError)

    class CustomTypeError(TypeError):
        pass

    class FailingSubclass:
        def __index__(self):
            raise CustomTypeError("kept as is")

    with pytest.raises(CustomTypeError) as raised:
        TrialStep("s", "m", 1, prompt_tokens=FailingSubclass())
    assert str(raised.value) == "kept as is"


def test_numpy_booleans_are_flags():
    import numpy

    assert TrialStep("s", "m", 1, passed=numpy.bool_(True)).passed is True
    step = TrialStep("s", "m", 1)
    step.passed = numpy.bool_(False)
    assert step.passed is False
    with pytest.raises(TypeError, match="^argument 'passed': "):
        TrialStep("s", "m", 1, passed=numpy.int64(1))


@pytest.mark.parametrize("name, value, error, text", [
    ("step", None, TypeError, "argument 'step': 'NoneType' object cannot be converted to 'str'"),
    ("cost_usd", "x", TypeError, "argument 'cost_usd': " + REAL_NUMBER.format("str")),
    ("prompt_tokens", 2.0, TypeError,
     "argument 'prompt_tokens': 'float' object cannot be interpreted as an integer"),
    ("prompt_tokens", -2 ** 63 - 1, OverflowError, "Python int too large to convert to C long"),
    ("completion_tokens", Index(2 ** 64), OverflowError,
     "Python int too large to convert to C long"),
    ("passed", 0, TypeError, "argument 'passed': 'int' object cannot be converted to 'bool'"),
])
def test_failed_assignment_raises_and_keeps_the_value(name, value, error, text):
    step = TrialStep("s", "m", 1, prompt_tokens=3, passed=True)
    before = getattr(step, name)
    with pytest.raises(error) as raised:
        setattr(step, name, value)
    assert str(raised.value) == text
    assert getattr(step, name) == before


def test_assignment_and_deletion():
    step = TrialStep("s", "m", 1, provider="p", passed=True)
    step.provider = None
    step.passed = None
    step.cost_usd = 7
    step.prompt_tokens = -2 ** 63
    assert (step.provider, step.passed, step.cost_usd, step.prompt_tokens) == (
        None, None, 7.0, -2 ** 63)
    for name in ("step", "provider", "passed"):
        with pytest.raises(AttributeError) as raised:
            delattr(step, name)
        assert str(raised.value) == "can't delete attribute"
    assert step.step == "s"
    with pytest.raises(AttributeError):
        step.undefined = 1
    with pytest.raises(AttributeError):
        step.__dict__


@pytest.mark.parametrize("step, text", [
    (TrialStep("plan", "gpt", 0.5), 'TrialStep(step="plan", model="gpt", cost_usd=0.5, passed=None)'),
    (TrialStep("a", "b", 1, passed=True), 'TrialStep(step="a", model="b", cost_usd=1, passed=Some(true))'),
    (TrialStep("a", "b", -0.0, passed=False),
     'TrialStep(step="a", model="b", cost_usd=-0, passed=Some(false))'),
    (TrialStep('q"\\\n', "é'", 1e-7), 'TrialStep(step="q\\"\\\\\\n", model="é\'", '
                                      'cost_usd=0.0000001, passed=None)'),
    (TrialStep("\u00a0\x07", "m", 2.5), 'TrialStep(step="\\u{a0}\\u{7}", model="m", '
                                        'cost_usd=2.5, passed=None)'),
    (TrialStep("s", "m", 1e21), 'TrialStep(step="s", model="m", cost_usd=1' + "0" * 21
     + ', passed=None)'),
])
def test_representation(step, text):
    assert repr(step) == text
    assert str(step) == text


def test_value_equality_and_hashing():
    a = TrialStep("s", "m", 0.0, prompt_tokens=1, passed=True)
    b = TrialStep("s", "m", -0.0, prompt_tokens=1, passed=True)
    assert a == b and not a != b
    assert a != TrialStep("s", "m", 0.0, prompt_tokens=1, passed=None)
    assert a != TrialStep("s", "m", 0.0, prompt_tokens=2, passed=True)
    for other in (EvalTrial("s", "m", "x", 0.0, True), {"step": "s"}, 5, None):
        assert not a == other and a != other
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError) as raised:
        hash(a)
    assert str(raised.value) == "unhashable type: 'korvex.TrialStep'"
    assert TrialStep.__hash__ is None


def test_copy_and_pickle_are_refused():
    import copy
    import pickle
    step = TrialStep("s", "m", 1)
    with pytest.raises(TypeError):
        pickle.dumps(step)
    with pytest.raises(TypeError):
        copy.copy(step)
