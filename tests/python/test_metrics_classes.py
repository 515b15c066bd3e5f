"""ModelMetrics and Recommendation: values converted from the frontier analysis, attribute kinds,
the ordered error breakdown, copies and representations."""

import math

import pytest

from korvex import EvalTrial, ModelMetrics, ParetoOptimizer, Recommendation


def trial(config, cost, passed, category=None, **kwargs):
    return EvalTrial(config, config.upper(), "model-" + config, cost, passed,
                     error_category=category, **kwargs)


@pytest.fixture
def result():
    trials = [
        trial("a", 0.1, True, prompt_tokens=10, duration_ms=100),
        trial("a", 0.1, False, "z", prompt_tokens=5, duration_ms=300),
        trial("a", 0.1, False, "UNKNOWN"),
        trial("a", 0.1, False, "a"),
        trial("a", 0.1, False, "z"),
        trial("a", 0.1, False, "ba"),
        trial("a", 0.1, False, "b"),
        trial("b", 0.01, True),
        trial("b", 0.01, True),
        trial("c", 0.5, False, "x"),
    ]
    return ParetoOptimizer(trials).compute(min_success_rate=0.5)


def metrics_of(result, config_id):
    (metrics,) = [m for m in result.all_configurations if m.config_id == config_id]
    return metrics


def test_values_from_the_engine(result):
    a = metrics_of(result, "a")
    assert (a.config_id, a.config_name, a.model, a.provider, a.prompt_version) == (
        "a", "A", "model-a", "custom", None)
    assert (a.total_trials, a.passed_trials) == (7, 1)
    assert a.success_rate == pytest.approx(1 / 7)
    assert a.sample_size_adequacy == "PRELIMINARY_LOW_SAMPLE"
    assert a.dominance_status == "DOMINATED" and a.is_pareto_optimal is False
    assert (a.total_prompt_tokens, a.total_completion_tokens) == (15, None)
    assert type(a.total_prompt_tokens) is int
    assert a.p50_duration_ms is not None and type(a.p50_duration_ms) is float
    # Keys in ascending byte order, whatever order the engine met them in.
    assert list(a.error_breakdown.items()) == [("UNKNOWN", 1), ("a", 1), ("b", 1), ("ba", 1),
                                               ("z", 2)]
    b = metrics_of(result, "b")
    assert b.error_breakdown is None
    assert b.dominated_by == []
    assert b.dominance_status == "OPTIMAL" and b.is_pareto_optimal is True
    c = metrics_of(result, "c")
    assert c.cost_per_successful_task_usd == math.inf
    assert repr(c) == ('ModelMetrics(config_id="c", success_rate=0, '
                       'cost_per_successful_task_usd=inf, dominance_status="DOMINATED")')
    assert repr(b) == ('ModelMetrics(config_id="b", success_rate=1, '
                       'cost_per_successful_task_usd=0.01, dominance_status="OPTIMAL")')


def test_recommendations(result):
    recommendations = result.recommendations
    assert [r.type for r in recommendations][:3] == ["SWEET_SPOT", "ELIMINATE", "ELIMINATE"]
    sweet = recommendations[0]
    assert (sweet.suggested_config_id, sweet.current_config_id) == ("b", None)
    assert repr(sweet) == 'Recommendation(type="SWEET_SPOT", title="Recommended: B")'
    assert str(sweet) == repr(sweet)
    for r in recommendations:
        assert r.estimated_cost_savings_percent is None or type(
            r.estimated_cost_savings_percent) is int
        assert type(r.description) is str


def test_savings_estimate_is_a_whole_number():
    trials = ([trial("cheap", 0.01, i < 9) for i in range(10)]
              + [trial("pricey", 0.07, True) for _ in range(10)])
    (sweet,) = [r for r in ParetoOptimizer(trials).compute(min_success_rate=0.5).recommendations
                if r.type == "SWEET_SPOT"]
    assert type(sweet.estimated_cost_savings_percent) is int


def test_reads_are_copies_and_instances_compare_by_identity(result):
    first, second = result.all_configurations[0], result.all_configurations[0]
    assert first is not second and first != second and first == first
    assert hash(first) != hash(second)
    first.dominated_by.append("X")
    first.error_breakdown["new"] = 9
    assert "X" not in first.dominated_by and "new" not in first.error_breakdown
    first.config_id = "changed"
    assert result.all_configurations[0].config_id == "a"
    with pytest.raises(TypeError):
        first < second


@pytest.mark.parametrize("cls", [ModelMetrics, Recommendation])
def test_no_constructor(cls):
    for args, kwargs in [((), {}), ((1,), {"type": "x"})]:
        with pytest.raises(TypeError) as raised:
            cls(*args, **kwargs)
        assert str(raised.value) == "No constructor defined for " + cls.__name__


@pytest.mark.parametrize("name, value, read", [
    ("config_id", 'a "b"\\', 'a "b"\\'),
    ("prompt_version", None, None),
    ("prompt_version", "v9", "v9"),
    ("total_trials", 2 ** 64 - 1, 2 ** 64 - 1),
    ("passed_trials", True, 1),
    ("success_rate", 3, 3.0),
    ("cost_per_successful_task_usd", -math.inf, -math.inf),
    ("p95_duration_ms", None, None),
    ("total_reasoning_tokens", -5, -5),
    ("is_pareto_optimal", True, True),
    ("dominance_status", "anything", "anything"),
    ("sample_size_adequacy", "", ""),
    ("dominated_by", ("x", "y"), ["x", "y"]),
    ("dominated_by", [], []),
    ("error_breakdown", {"b": 1, "a": 2}, {"a": 2, "b": 1}),
    ("error_breakdown", {}, {}),
    ("error_breakdown", None, None),
    ("marginal_cost_per_accuracy_gain", 0.5, 0.5),
])
def test_model_metrics_assignment(result, name, value, read):
    metrics = result.all_configurations[0]
    setattr(metrics, name, value)
    got = getattr(metrics, name)
    assert got == read and type(got) is type(read)
    if isinstance(read, dict):
        assert list(got) == list(read)


@pytest.mark.parametrize("name, value, error, text", [
    ("config_id", None, TypeError,
     "argument 'config_id': 'NoneType' object cannot be converted to 'str'"),
    ("total_trials", 2.0, TypeError,
     "argument 'total_trials': 'float' object cannot be interpreted as an integer"),
    ("total_trials", -1, OverflowError, "can't convert negative int to unsigned"),
    ("total_trials", 2 ** 64, OverflowError, "int too big to convert"),
    ("total_prompt_tokens", 2 ** 63, OverflowError, "Python int too large to convert to C long"),
    ("success_rate", "0.5", TypeError, "argument 'success_rate': must be real number, not str"),
    ("success_rate", None, TypeError, "argument 'success_rate': must be real number, not NoneType"),
    ("is_pareto_optimal", 1, TypeError,
     "argument 'is_pareto_optimal': 'int' object cannot be converted to 'bool'"),
    ("dominated_by", "ab", TypeError, "argument 'dominated_by': 'str' object cannot be converted "
                                      "to a list: pass a list or tuple instead"),
    ("dominated_by", None, TypeError,
     "argument 'dominated_by': 'NoneType' object cannot be converted to 'Sequence'"),
    ("dominated_by", ["x", 1], TypeError,
     "argument 'dominated_by': 'int' object cannot be converted to 'str'"),
    ("error_breakdown", [("a", 1)], TypeError,
     "argument 'error_breakdown': 'list' object cannot be converted to 'dict'"),
    ("error_breakdown", {"a": 1.0}, TypeError,
     "argument 'error_breakdown': 'float' object cannot be interpreted as an integer"),
    ("error_breakdown", {1: 1}, TypeError,
     "argument 'error_breakdown': 'int' object cannot be converted to 'str'"),
    ("error_breakdown", {"a": 1, "b": -1}, OverflowError, "can't convert negative int to unsigned"),
])
def test_model_metrics_refused_assignment_keeps_every_field(result, name, value, error, text):
    metrics = result.all_configurations[0]
    before = repr(metrics), metrics.error_breakdown, metrics.dominated_by, metrics.total_trials
    with pytest.raises(error) as raised:
        setattr(metrics, name, value)
    assert type(raised.value) is error
    assert str(raised.value) == text
    assert (repr(metrics), metrics.error_breakdown, metrics.dominated_by,
            metrics.total_trials) == before


def test_deleting_attributes(result):
    metrics = result.all_configurations[0]
    for name in ("config_id", "error_breakdown", "dominated_by"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(metrics, name)
    assert metrics.config_id == "a"
    with pytest.raises(AttributeError):
        metrics.not_a_field = 1


def test_error_breakdown_from_dict_subclasses_reads_stored_entries(result):
    class Odd(dict):
        def items(self):
            raise AssertionError("not called")

        def __iter__(self):
            raise AssertionError("not called")

    class Key(str):
        """Distinct dict keys whose texts are equal."""

        def __hash__(self):
            return id(self)

        def __eq__(self, other):
            return self is other

    metrics = result.all_configurations[0]
    metrics.error_breakdown = Odd(z=1, y=2)
    assert list(metrics.error_breakdown.items()) == [("y", 2), ("z", 1)]
    metrics.error_breakdown = {Key("k"): 1, Key("k"): 2}
    assert metrics.error_breakdown == {"k": 2}


def test_error_breakdown_refuses_a_dict_changed_while_read(result):
    metrics = result.all_configurations[0]
    counts = {}

    class Grows:
        def __index__(self):
            counts["extra"] = 1
            return 1

    class Swaps:
        def __index__(self):
            del counts["a"]
            counts["c"] = 3
            return 1

    counts.update(a=Grows(), b=2)
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        metrics.error_breakdown = counts
    counts.clear()
    counts.update(a=Swaps(), b=2)
    with pytest.raises(RuntimeError, match="^dictionary keys changed during iteration$"):
        metrics.error_breakdown = counts
    assert list(metrics.error_breakdown) == ["UNKNOWN", "a", "b", "ba", "z"]


@pytest.mark.parametrize("name, value, read", [
    ("type", "CUSTOM", "CUSTOM"),
    ("current_config_id", "x", "x"),
    ("current_config_id", None, None),
    ("estimated_cost_savings_percent", -3, -3),
    ("estimated_cost_savings_percent", None, None),
    ("estimated_success_rate_delta_percent", 2, 2.0),
])
def test_recommendation_assignment(result, name, value, read):
    recommendation = result.recommendations[0]
    setattr(recommendation, name, value)
    assert getattr(recommendation, name) == read
    assert type(getattr(recommendation, name)) is type(read)


@pytest.mark.parametrize("name, value, error, text", [
    ("estimated_cost_savings_percent", 2 ** 63, OverflowError,
     "Python int too large to convert to C long"),
    ("estimated_cost_savings_percent", 7.0, TypeError, "argument 'estimated_cost_savings_percent': "
                                                      "'float' object cannot be interpreted as an integer"),
    ("title", None, TypeError, "argument 'title': 'NoneType' object cannot be converted to 'str'"),
    ("estimated_success_rate_delta_percent", "1", TypeError,
     "argument 'estimated_success_rate_delta_percent': must be real number, not str"),
])
def test_recommendation_refused_assignment(result, name, value, error, text):
    recommendation = result.recommendations[0]
    before = getattr(recommendation, name)
    with pytest.raises(error) as raised:
        setattr(recommendation, name, value)
    assert str(raised.value) == text
    assert getattr(recommendation, name) == before


@pytest.mark.parametrize("config_id, success_rate, text", [
    ('q"\\', 0.0, 'config_id="q\\"\\\\", success_rate=0'),
    ("line\nit's é", 1.0, 'config_id="line\\nit\'s é", success_rate=1'),
    ("x", 1e-7, 'config_id="x", success_rate=0.0000001'),
    ("x", math.nan, 'config_id="x", success_rate=NaN'),
])
def test_model_metrics_representation_forms(result, config_id, success_rate, text):
    metrics = result.all_configurations[0]
    metrics.config_id = config_id
    metrics.success_rate = success_rate
    metrics.cost_per_successful_task_usd = 250
    metrics.dominance_status = "TIE"
    assert repr(metrics) == ("ModelMetrics(" + text + ", cost_per_successful_task_usd=250, "
                             'dominance_status="TIE")')


def test_recommendation_representation_shows_assigned_texts(result):
    recommendation = result.recommendations[0]
    recommendation.type = "KNEE_POINT"
    recommendation.title = 'say "hi"\t'
    assert repr(recommendation) == 'Recommendation(type="KNEE_POINT", title="say \\"hi\\"\\t")'
