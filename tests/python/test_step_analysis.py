"""compute_step_analysis, ParetoOptimizer.analyze_steps and the four step-analysis result
classes: values, copies on every read, representations, options and argument errors."""

import math

import pytest

from korvex import (EvalTrial, ParetoAnalysisOptions, ParetoOptimizer, TrialStep,
                    compute_step_analysis)


def agent_trial(task, passed, models, costs, step_passes, tokens=None):
    steps = [TrialStep(name, model, cost, provider="acme", passed=step_passed,
                       prompt_tokens=tokens, completion_tokens=tokens, duration_ms=10.0)
             for name, model, cost, step_passed in zip(["plan", "code"], models, costs,
                                                       step_passes)]
    return EvalTrial("cfg-" + models[0], models[0], models[0], sum(costs), passed,
                     task_id=str(task), steps=steps)


# "big" plans and codes at 10x the cost of "small"; planning never fails, "big" codes better.
TRIALS = ([agent_trial(i, i % 3 != 0, ["big", "big"], [0.02, 0.03], [True, i % 3 != 0], 100)
           for i in range(10)]
          + [agent_trial(i, i % 2 == 0, ["small", "small"], [0.002, 0.003], [True, i % 2 == 0],
                         50) for i in range(10)])


def describe(result):
    """Everything a result carries, as plain values, for comparing two results."""
    frontiers = [(f.step, [(m.model, m.total_calls, m.passed_calls, m.success_rate,
                            m.avg_cost_per_call_usd, m.dominance_status, m.dominated_by)
                           for m in f.models], f.frontier, f.sweet_spot, f.step_failure_count)
                 for f in result.step_frontiers]
    routing = result.compound_routing
    if routing is not None:
        routing = (routing.step_assignments, routing.estimated_cost_per_task_usd,
                   routing.monolithic_baseline_model, routing.monolithic_baseline_cost_usd,
                   routing.estimated_cost_savings_percent, routing.bottleneck_step)
    return frontiers, routing


def test_step_frontiers_and_routing_from_agent_trials():
    result = compute_step_analysis(TRIALS)
    assert [f.step for f in result.step_frontiers] == ["plan", "code"]
    plan, code = result.step_frontiers
    assert [m.model for m in plan.models] == ["big", "small"]
    big, small = plan.models
    assert (big.dominance_status, big.dominated_by, big.is_step_pareto_optimal) == (
        "DOMINATED", ["small"], False)
    assert (small.dominance_status, small.dominated_by) == ("OPTIMAL", None)
    assert (plan.frontier, plan.sweet_spot) == ([1], 1)
    assert (small.step, small.provider, small.total_calls, small.passed_calls,
            small.has_accuracy) == ("plan", "acme", 10, 10, True)
    assert (small.total_prompt_tokens, type(small.total_prompt_tokens)) == (500.0, float)
    assert type(small.total_completion_tokens) is float
    assert small.avg_duration_ms == 10.0 and small.p95_duration_ms == 10.0
    assert code.models[1].success_rate == 0.5
    routing = result.compound_routing
    assert routing.step_assignments == {"plan": "small", "code": "big"}
    assert routing.bottleneck_step == "code"
    assert routing.estimated_cost_per_task_usd == pytest.approx(0.032)
    assert type(routing.estimated_cost_savings_percent) is float


def test_empty_and_stepless_inputs_give_an_empty_result():
    plain = EvalTrial("c", "C", "m", 1.0, True, task_id="t")
    for trials in [[], [plain], ({"configId": "c"} for _ in range(2))]:
        result = compute_step_analysis(trials)
        assert (result.step_frontiers, result.compound_routing) == ([], None)
        assert repr(result) == "StepAnalysisResult(steps_count=0)"
    empty = ParetoOptimizer().analyze_steps()
    assert (empty.step_frontiers, empty.compound_routing) == ([], None)


def test_analyze_steps_matches_the_function_and_options_pass_through():
    optimizer = ParetoOptimizer(TRIALS)
    assert describe(optimizer.analyze_steps()) == describe(compute_step_analysis(TRIALS))
    strict = ParetoAnalysisOptions(min_success_rate=0.55)
    assert (describe(optimizer.analyze_steps(options=strict))
            == describe(compute_step_analysis(TRIALS, strict)))
    assert describe(compute_step_analysis(TRIALS, None)) == describe(compute_step_analysis(TRIALS))
    assert (describe(compute_step_analysis(TRIALS, ParetoAnalysisOptions()))
            == describe(compute_step_analysis(TRIALS)))
    assert strict.min_success_rate == 0.55


def test_reads_build_new_objects_and_results_outlive_their_sources():
    result = compute_step_analysis([t for t in TRIALS])
    first, second = result.step_frontiers, result.step_frontiers
    assert first is not second and first[0] is not second[0]
    first.append(None)
    first[0].models.append(None)
    assert len(result.step_frontiers) == 2 and len(result.step_frontiers[0].models) == 2
    assignments = result.compound_routing.step_assignments
    assignments["plan"] = "other"
    assert result.compound_routing.step_assignments["plan"] == "small"
    assert list(result.compound_routing.step_assignments) == ["plan", "code"]
    metrics = result.step_frontiers[0].models[0]
    del result, first, second
    assert metrics.model == "big"


def test_result_classes_are_read_only_values():
    result = compute_step_analysis(TRIALS)
    frontier = result.step_frontiers[0]
    for obj, name in [(result, "compound_routing"), (frontier, "step"),
                      (frontier.models[0], "success_rate"),
                      (result.compound_routing, "bottleneck_step")]:
        with pytest.raises(AttributeError):
            setattr(obj, name, None)
        with pytest.raises(AttributeError):
            delattr(obj, name)
    assert frontier != compute_step_analysis(TRIALS).step_frontiers[0]


def test_representations():
    result = compute_step_analysis(TRIALS)
    plan, code = result.step_frontiers
    assert repr(result) == "StepAnalysisResult(steps_count=2)"
    assert repr(plan) == ("StepFrontierAnalysis(step=plan, models_evaluated=2, frontier_count=1, "
                          "sweet_spot=Some(1))")
    assert str(code.models[1]) == ("StepModelMetrics(step=code, model=small, success_rate=0.5000, "
                                   "avg_cost_usd=0.003000, status=OPTIMAL)")
    assert repr(result.compound_routing) == (
        'CompoundRoutingRecommendation(estimated_cost=0.032000, assignments={"plan": "small", '
        '"code": "big"}, savings_pct=Some(36.0), bottleneck=Some("code"))')


def test_routing_without_savings_or_bottleneck():
    # One model that never fails: no cheaper routing and no bottleneck step.
    trials = [agent_trial(i, True, ["solo", "solo"], [0.25, 0.25], [False, None])
              for i in range(3)]
    result = compute_step_analysis(trials)
    assert repr(result.compound_routing) == (
        'CompoundRoutingRecommendation(estimated_cost=0.500000, assignments={"plan": "solo", '
        '"code": "solo"}, savings_pct=None, bottleneck=None)')
    assert result.compound_routing.monolithic_baseline_model == "solo"
    metrics = result.step_frontiers[0].models[0]
    assert repr(metrics) == ("StepModelMetrics(step=plan, model=solo, success_rate=0.0000, "
                             "avg_cost_usd=0.250000, status=OPTIMAL)")
    assert math.isinf(metrics.cost_per_successful_call_usd)
    code = result.step_frontiers[1].models[0]
    assert (code.has_accuracy, code.success_rate, code.success_rate_wilson_lower) == (
        False, 1.0, 1.0)


@pytest.mark.parametrize("call, error, text", [
    (lambda: compute_step_analysis(TRIALS, object()), TypeError,
     "argument 'options': 'object' object cannot be converted to 'ParetoAnalysisOptions'"),
    (lambda: compute_step_analysis(), TypeError,
     "compute_step_analysis() missing 1 required positional argument: 'trials'"),
    (lambda: compute_step_analysis([1]), ValueError, "Expected EvalTrial instance or trial dict"),
    (lambda: compute_step_analysis(5), TypeError, "'int' object is not iterable"),
    (lambda: ParetoOptimizer().analyze_steps(None, None), TypeError,
     "ParetoOptimizer.analyze_steps() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: ParetoOptimizer().analyze_steps(options=1), TypeError,
     "argument 'options': 'int' object cannot be converted to 'ParetoAnalysisOptions'"),
])
def test_argument_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == text


def test_options_are_held_while_trials_are_read():
    options = ParetoAnalysisOptions()

    def trials():
        options.min_success_rate = 0.1
        yield TRIALS[0]

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        compute_step_analysis(trials(), options)
    assert options.min_success_rate == 0.8
    assert compute_step_analysis(TRIALS, options).step_frontiers
