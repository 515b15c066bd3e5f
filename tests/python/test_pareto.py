"""ParetoAnalysisOptions, ParetoOptimizer and ParetoResult: options and their write-back, stored
trial copies, results and their representation, argument errors and borrow conflicts."""

import math

import pytest

from korvex import (EvalTrial, ModelMetrics, ParetoAnalysisOptions, ParetoOptimizer,
                    ParetoResult, Recommendation)

OPTION_FIELDS = ["min_success_rate", "max_cost_per_task_usd", "max_p95_duration_ms",
                 "enable_3d_optimization", "use_statistical_confidence", "min_sample_size"]


def options_tuple(options):
    return tuple(getattr(options, name) for name in OPTION_FIELDS)


def trial(config, cost, passed, **kwargs):
    return EvalTrial(config, config.upper(), "model-" + config, cost, passed, **kwargs)


# "cheap" reaches 70% and "pricey" 90%: the sweet spot is "cheap" from a minimum success rate of
# 0.6 and "pricey" at the default 0.8; at 0.95 there is none.
TRIALS = ([trial("cheap", 0.01, i < 7) for i in range(10)]
          + [trial("pricey", 0.05, i < 9) for i in range(10)])


def sweet_spot_id(result):
    return result.sweet_spot.config_id if result.sweet_spot else None


# ---- ParetoAnalysisOptions -----------------------------------------------------------------------

def test_options_defaults_and_values():
    assert options_tuple(ParetoAnalysisOptions()) == (0.8, None, None, False, False, None)
    options = ParetoAnalysisOptions(0.95, 2, 3, True, True, 2 ** 64 - 1)
    assert options_tuple(options) == (0.95, 2.0, 3.0, True, True, 2 ** 64 - 1)
    assert type(options.max_cost_per_task_usd) is float
    keyword = ParetoAnalysisOptions(min_sample_size=0, enable_3d_optimization=True,
                                    max_p95_duration_ms=None)
    assert options_tuple(keyword) == (0.8, None, None, True, False, 0)


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((), {"min_success_rate": None}, TypeError,
     "argument 'min_success_rate': must be real number, not NoneType"),
    ((), {"enable_3d_optimization": 1}, TypeError,
     "argument 'enable_3d_optimization': 'int' object cannot be converted to 'bool'"),
    ((), {"use_statistical_confidence": None}, TypeError,
     "argument 'use_statistical_confidence': 'NoneType' object cannot be converted to 'bool'"),
    ((), {"min_sample_size": -1}, OverflowError, "can't convert negative int to unsigned"),
    ((), {"min_sample_size": 1.0}, TypeError,
     "argument 'min_sample_size': 'float' object cannot be interpreted as an integer"),
    ((), {"max_cost_per_task_usd": "1"}, TypeError,
     "argument 'max_cost_per_task_usd': must be real number, not str"),
    ((), {"min_rate": 1}, TypeError,
     "ParetoAnalysisOptions.__new__() got an unexpected keyword argument 'min_rate'"),
    ((0.8, None, None, False, False, None, 1), {}, TypeError,
     "ParetoAnalysisOptions.__new__() takes from 0 to 6 positional arguments but 7 were given"),
])
def test_options_construction_errors(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        ParetoAnalysisOptions(*args, **kwargs)
    assert type(raised.value) is error
    assert str(raised.value) == text


def test_options_assignment():
    options = ParetoAnalysisOptions()
    options.min_success_rate = 1
    options.max_cost_per_task_usd = 0.5
    options.max_p95_duration_ms = None
    options.enable_3d_optimization = True
    options.min_sample_size = 5
    assert options_tuple(options) == (1.0, 0.5, None, True, False, 5)
    for name, value in [("min_success_rate", None), ("use_statistical_confidence", 0),
                        ("min_sample_size", -5)]:
        with pytest.raises((TypeError, OverflowError)):
            setattr(options, name, value)
    assert options_tuple(options) == (1.0, 0.5, None, True, False, 5)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del options.min_sample_size
    assert repr(options).startswith("<korvex.ParetoAnalysisOptions object at 0x")


# ---- compute and its options ---------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, sweet_spot", [
    ({}, "pricey"),
    ({"min_success_rate": None}, "pricey"),
    ({"options": None}, "pricey"),
    ({"min_success_rate": 0.6}, "cheap"),
    ({"min_success_rate": 0.95}, None),
    ({"options": ParetoAnalysisOptions(0.6)}, "cheap"),
    ({"options": ParetoAnalysisOptions(0.6), "min_success_rate": 0.8}, "pricey"),
    ({"options": ParetoAnalysisOptions(0.6), "min_success_rate": None}, "cheap"),
])
def test_effective_minimum_success_rate(kwargs, sweet_spot):
    assert sweet_spot_id(ParetoOptimizer(TRIALS).compute(**kwargs)) == sweet_spot


def test_min_success_rate_is_written_into_the_options_instance():
    optimizer = ParetoOptimizer(TRIALS)
    options = ParetoAnalysisOptions()
    assert sweet_spot_id(optimizer.compute(options, 0.6)) == "cheap"
    assert options.min_success_rate == 0.6
    assert sweet_spot_id(optimizer.compute(options)) == "cheap"
    optimizer.compute(options, None)
    assert options.min_success_rate == 0.6
    # Positionally: options first, then the rate.
    optimizer.compute(options, 0.5)
    assert options_tuple(options) == (0.5, None, None, False, False, None)


def test_other_options_reach_the_engine():
    optimizer = ParetoOptimizer(TRIALS)
    plain = optimizer.compute(min_success_rate=0.6)
    assert plain.optimal_count == 2
    capped = optimizer.compute(ParetoAnalysisOptions(0.6, max_cost_per_task_usd=0.001))
    sized = optimizer.compute(ParetoAnalysisOptions(0.6, min_sample_size=11))
    assert (capped.optimal_count, sized.optimal_count) == (0, 0)


@pytest.mark.parametrize("args, kwargs, error, text", [
    (({},), {}, TypeError,
     "argument 'options': 'dict' object cannot be converted to 'ParetoAnalysisOptions'"),
    ((0.6,), {}, TypeError,
     "argument 'options': 'float' object cannot be converted to 'ParetoAnalysisOptions'"),
    ((None, "0.6"), {}, TypeError, "argument 'min_success_rate': must be real number, not str"),
    ((None, None, None), {}, TypeError,
     "ParetoOptimizer.compute() takes from 0 to 2 positional arguments but 3 were given"),
    ((None,), {"options": None}, TypeError,
     "ParetoOptimizer.compute() got multiple values for argument 'options'"),
    ((), {"min_rate": 1}, TypeError,
     "ParetoOptimizer.compute() got an unexpected keyword argument 'min_rate'"),
])
def test_compute_argument_errors(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        ParetoOptimizer(TRIALS).compute(*args, **kwargs)
    assert str(raised.value) == text


def test_failed_rate_conversion_leaves_the_options_unchanged():
    options = ParetoAnalysisOptions(0.7)
    with pytest.raises(TypeError):
        ParetoOptimizer(TRIALS).compute(options, "x")
    assert options.min_success_rate == 0.7


# ---- ParetoResult --------------------------------------------------------------------------------

def test_empty_result():
    result = ParetoOptimizer().compute()
    assert (result.total_evaluated, result.optimal_count, result.dominated_count) == (0, 0, 0)
    assert (result.frontier, result.all_configurations, result.recommendations) == ([], [], [])
    assert (result.sweet_spot, result.knee_point, result.summary) == (None, None, {})
    assert repr(result) == "ParetoResult(total_evaluated=0, optimal_count=0, sweet_spot=None)"
    assert str(result) == repr(result)


def test_result_contents():
    trials = TRIALS + [trial("bad", 0.2, False)]
    result = ParetoOptimizer(trials).compute(min_success_rate=0.6)
    assert [m.config_id for m in result.all_configurations] == ["cheap", "pricey", "bad"]
    assert [m.config_id for m in result.frontier] == ["cheap", "pricey"]
    assert (result.total_evaluated, result.optimal_count, result.dominated_count) == (3, 2, 1)
    assert isinstance(result.sweet_spot, ModelMetrics)
    assert all(isinstance(r, Recommendation) for r in result.recommendations)
    summary = result.summary
    assert list(summary) == ["highest_accuracy_config", "lowest_cost_config",
                             "maximum_yield_config"]
    assert all(isinstance(m, ModelMetrics) for m in summary.values())
    assert summary["highest_accuracy_config"].config_id == "pricey"
    assert summary["lowest_cost_config"].config_id in {"cheap", "bad"}
    assert repr(result) == "ParetoResult(total_evaluated=3, optimal_count=2, sweet_spot=cheap)"


def test_result_reads_are_independent_copies():
    result = ParetoOptimizer(TRIALS).compute(min_success_rate=0.6)
    first, second = result.sweet_spot, result.sweet_spot
    assert first is not second and first != second
    first.config_id = "changed"
    assert result.sweet_spot.config_id == "cheap"
    assert result.frontier is not result.frontier
    assert result.summary is not result.summary


def test_sweet_spot_id_is_shown_raw():
    trials = [trial('a "b"', 0.01, True) for _ in range(3)]
    result = ParetoOptimizer(trials).compute()
    assert repr(result) == 'ParetoResult(total_evaluated=1, optimal_count=1, sweet_spot=a "b")'


def test_result_is_read_only_and_has_no_constructor():
    result = ParetoOptimizer().compute()
    for name in ("frontier", "total_evaluated", "summary", "sweet_spot"):
        with pytest.raises(AttributeError):
            setattr(result, name, None)
        with pytest.raises(AttributeError):
            delattr(result, name)
    with pytest.raises(TypeError, match="^No constructor defined for ParetoResult$"):
        ParetoResult()


def test_results_are_independent_of_the_optimizer():
    optimizer = ParetoOptimizer(TRIALS)
    before = optimizer.compute()
    optimizer.add_trial(trial("late", 0.001, True))
    assert before.total_evaluated == 2
    assert optimizer.compute().total_evaluated == 3
    assert len(optimizer.trials) == 21


# ---- ParetoOptimizer -----------------------------------------------------------------------------

def test_constructor_accepts_sequences_of_trials():
    a, b = trial("a", 1, True), trial("b", 2, False)
    assert ParetoOptimizer().trials == []
    assert ParetoOptimizer(None).trials == []
    assert ParetoOptimizer((a, b)).trials == [a, b]
    assert ParetoOptimizer(trials=[a]).trials == [a]


@pytest.mark.parametrize("trials, text", [
    ("abc", "'str' object cannot be converted to a list: pass a list or tuple instead"),
    (set(), "'set' object cannot be converted to 'Sequence'"),
    ((t for t in TRIALS), "'generator' object cannot be converted to 'Sequence'"),
    (iter(TRIALS), "'list_iterator' object cannot be converted to 'Sequence'"),
    (5, "'int' object cannot be converted to 'Sequence'"),
    ([TRIALS[0], 5], "'int' object cannot be converted to 'EvalTrial'"),
    ([TRIALS[0], {"configId": "c"}], "'dict' object cannot be converted to 'EvalTrial'"),
])
def test_trial_sequence_errors(trials, text):
    with pytest.raises(TypeError) as raised:
        ParetoOptimizer(trials)
    assert str(raised.value) == "argument 'trials': " + text
    optimizer = ParetoOptimizer([TRIALS[0]])
    with pytest.raises(TypeError) as raised:
        optimizer.add_trials(trials)
    assert str(raised.value) == "argument 'trials': " + text
    assert optimizer.trials == [TRIALS[0]]


@pytest.mark.parametrize("call, text", [
    (lambda: ParetoOptimizer([], None), "ParetoOptimizer.__new__() takes from 0 to 1 positional "
                                        "arguments but 2 were given"),
    (lambda: ParetoOptimizer(trial=[]), "ParetoOptimizer.__new__() got an unexpected keyword "
                                        "argument 'trial'"),
    (lambda: ParetoOptimizer().add_trial(), "ParetoOptimizer.add_trial() missing 1 required "
                                            "positional argument: 'trial'"),
    (lambda: ParetoOptimizer().add_trial(TRIALS[0], TRIALS[1]),
     "ParetoOptimizer.add_trial() takes 1 positional arguments but 2 were given"),
    (lambda: ParetoOptimizer().add_trials(), "ParetoOptimizer.add_trials() missing 1 required "
                                             "positional argument: 'trials'"),
    (lambda: ParetoOptimizer().add_trial({"configId": "c"}),
     "argument 'trial': 'dict' object cannot be converted to 'EvalTrial'"),
    (lambda: ParetoOptimizer().add_trial(None),
     "argument 'trial': 'NoneType' object cannot be converted to 'EvalTrial'"),
    (lambda: ParetoOptimizer().clear(1), "ParetoOptimizer.clear() takes no arguments (1 given)"),
])
def test_method_argument_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text


def test_add_trial_chains_and_clear_empties():
    optimizer = ParetoOptimizer()
    a, b = trial("a", 1, True), trial("b", 2, True)
    assert optimizer.add_trial(a).add_trial(trial=b) is optimizer
    assert optimizer.add_trials([b, a]) is optimizer
    assert optimizer.trials == [a, b, b, a]
    assert optimizer.clear() is None
    assert optimizer.trials == []


def test_stored_trials_are_copies():
    a = trial("a", 1, True)
    optimizer = ParetoOptimizer([a])
    a.cost_usd = 5.0
    first = optimizer.trials
    first[0].cost_usd = 9.0
    first.append(a)
    assert optimizer.trials == [trial("a", 1, True)]
    assert optimizer.trials[0] is not optimizer.trials[0]
    with pytest.raises(AttributeError):
        optimizer.trials = []


def test_method_surface():
    assert ParetoOptimizer.add_trial.__text_signature__ == "($self, trial)"
    assert ParetoOptimizer.add_trials.__text_signature__ == "($self, trials)"
    assert ParetoOptimizer.clear.__text_signature__ == "($self)"
    assert ParetoOptimizer.compute.__text_signature__ == (
        "($self, options=None, min_success_rate=None)")
    assert ParetoOptimizer.compute.__doc__.startswith("Computes the frontier.\n\n")
    assert repr(ParetoOptimizer()).startswith("<korvex.ParetoOptimizer object at 0x")
    optimizer = ParetoOptimizer()
    assert hash(optimizer) == hash(optimizer) and optimizer != ParetoOptimizer()
    with pytest.raises(TypeError):
        optimizer < ParetoOptimizer()


# ---- Borrow conflicts through re-entrant Python code --------------------------------------------

def test_add_trials_holds_the_optimizer_while_iterating():
    optimizer = ParetoOptimizer([TRIALS[0]])

    class Peeking(list):
        def __iter__(self):
            optimizer.trials
            return super().__iter__()

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        optimizer.add_trials(Peeking([TRIALS[1]]))
    assert optimizer.trials == [TRIALS[0]]


def test_constructor_iteration_may_use_other_optimizers():
    other = ParetoOptimizer([TRIALS[0]])

    class Copying(list):
        def __iter__(self):
            return iter(other.trials)

    assert ParetoOptimizer(Copying()).trials == [TRIALS[0]]


def test_compute_holds_the_options_for_writing_while_converting_the_rate():
    options = ParetoAnalysisOptions(0.6)
    optimizer = ParetoOptimizer(TRIALS)

    class ReadsOptions:
        def __float__(self):
            return options.min_success_rate

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        optimizer.compute(options, ReadsOptions())

    class ComputesAgain:
        def __float__(self):
            optimizer.compute(options)
            return 0.5

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        optimizer.compute(options, ComputesAgain())
    assert options.min_success_rate == 0.6


def test_compute_holds_a_shared_borrow_of_the_optimizer():
    optimizer = ParetoOptimizer(TRIALS)

    class ReadsOptimizer:
        def __float__(self):
            assert len(optimizer.trials) == 20
            return 0.6

    assert sweet_spot_id(optimizer.compute(min_success_rate=ReadsOptimizer())) == "cheap"

    class ChangesOptimizer:
        def __float__(self):
            optimizer.clear()
            return 0.6

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        optimizer.compute(min_success_rate=ChangesOptimizer())
    assert len(optimizer.trials) == 20


def test_numpy_boolean_options():
    import numpy

    options = ParetoAnalysisOptions(enable_3d_optimization=numpy.bool_(True))
    assert options.enable_3d_optimization is True
