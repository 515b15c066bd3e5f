"""A typed program that uses every class, function, method and attribute of korvex. The type
stub tests check it with `mypy --strict` against the shipped stubs, and run it against the module
itself, so that what the stubs promise is what the module does."""

from __future__ import annotations

import json
import sys
import tempfile
import warnings
from pathlib import Path
from typing import Any

import korvex
from korvex import (
    ArmSummary,
    CompoundRoutingRecommendation,
    EarlyStopDecision,
    EarlyStopMonitor,
    EvalTrial,
    Interval,
    KorvexWarning,
    ModelMetrics,
    ModelPricingDefinition,
    ModelRate,
    PairedComparisonResult,
    ParetoAnalysisOptions,
    ParetoOptimizer,
    ParetoResult,
    PruneSuiteResult,
    Recommendation,
    StepAnalysisResult,
    StepFrontierAnalysis,
    StepModelMetrics,
    TaskSignalMetrics,
    TokenUsage,
    TrialStep,
)


def make_steps(model: str, cost: float, passed: bool) -> list[TrialStep]:
    plan = TrialStep("plan", model, cost / 2, provider="p", duration_ms=10.0, prompt_tokens=100,
                     completion_tokens=20, passed=passed)
    answer = TrialStep(step="answer", model=model, cost_usd=cost / 2)
    return [plan, answer]


def make_trials(config: str, model: str, cost: float, passes: list[bool]) -> list[EvalTrial]:
    trials: list[EvalTrial] = []
    for index, passed in enumerate(passes):
        trials.append(EvalTrial(
            config, config.title(), model, cost, passed, provider="p", prompt_version="v1",
            trial_id=f"{config}-{index}", error_category=None if passed else "wrong",
            error_message=None if passed else "wrong answer", duration_ms=120.0 + index,
            prompt_tokens=1000, completion_tokens=200, cached_tokens=10, cache_write_tokens=5,
            reasoning_tokens=7, metadata={"run": index}, task_id=f"t{index}",
            steps=make_steps(model, cost, passed)))
    return trials


def use_trial_step(step: TrialStep) -> None:
    name: str = step.step
    model: str = step.model
    cost: float = step.cost_usd
    provider: str | None = step.provider
    duration: float | None = step.duration_ms
    prompt: int | None = step.prompt_tokens
    completion: int | None = step.completion_tokens
    passed: bool | None = step.passed
    step.step, step.model, step.cost_usd = name, model, cost
    step.provider, step.duration_ms, step.passed = provider, duration, passed
    step.prompt_tokens, step.completion_tokens = prompt, completion
    assert step == step and not (step != step)


def use_eval_trial(trial: EvalTrial) -> None:
    config_id: str = trial.config_id
    config_name: str = trial.config_name
    model: str = trial.model
    cost: float = trial.cost_usd
    passed: bool = trial.passed
    provider: str = trial.provider
    prompt_version: str | None = trial.prompt_version
    trial_id: str | None = trial.trial_id
    error_category: str | None = trial.error_category
    error_message: str | None = trial.error_message
    duration: float | None = trial.duration_ms
    prompt: int | None = trial.prompt_tokens
    completion: int | None = trial.completion_tokens
    cached: int | None = trial.cached_tokens
    cache_write: int | None = trial.cache_write_tokens
    reasoning: int | None = trial.reasoning_tokens
    metadata: Any = trial.metadata
    task_id: str | None = trial.task_id
    steps: list[TrialStep] | None = trial.steps
    trial.config_id, trial.config_name, trial.model = config_id, config_name, model
    trial.cost_usd, trial.passed, trial.provider = cost, passed, provider
    trial.prompt_version, trial.trial_id, trial.task_id = prompt_version, trial_id, task_id
    trial.error_category, trial.error_message = error_category, error_message
    trial.duration_ms, trial.prompt_tokens, trial.completion_tokens = duration, prompt, completion
    trial.cached_tokens, trial.cache_write_tokens = cached, cache_write
    trial.reasoning_tokens, trial.metadata = reasoning, metadata
    if steps is not None:
        for step in steps:
            use_trial_step(step)
        trial.steps = tuple(steps)
    assert trial == trial and not (trial != trial)


def use_metrics(metrics: ModelMetrics) -> None:
    config_id: str = metrics.config_id
    config_name: str = metrics.config_name
    model: str = metrics.model
    provider: str = metrics.provider
    prompt_version: str | None = metrics.prompt_version
    total: int = metrics.total_trials
    passed: int = metrics.passed_trials
    rate: float = metrics.success_rate
    wilson: float = metrics.success_rate_wilson_lower
    adequacy: str = metrics.sample_size_adequacy
    total_cost: float = metrics.total_cost_usd
    average: float = metrics.avg_cost_per_task_usd
    per_success: float = metrics.cost_per_successful_task_usd
    p50: float | None = metrics.p50_duration_ms
    p95: float | None = metrics.p95_duration_ms
    prompt: int | None = metrics.total_prompt_tokens
    completion: int | None = metrics.total_completion_tokens
    cached: int | None = metrics.total_cached_tokens
    reasoning: int | None = metrics.total_reasoning_tokens
    optimal: bool = metrics.is_pareto_optimal
    status: str = metrics.dominance_status
    dominated_by: list[str] = metrics.dominated_by
    errors: dict[str, int] | None = metrics.error_breakdown
    marginal: float | None = metrics.marginal_cost_per_accuracy_gain
    metrics.config_id, metrics.config_name, metrics.model = config_id, config_name, model
    metrics.provider, metrics.prompt_version = provider, prompt_version
    metrics.total_trials, metrics.passed_trials = total, passed
    metrics.success_rate, metrics.success_rate_wilson_lower = rate, wilson
    metrics.sample_size_adequacy, metrics.total_cost_usd = adequacy, total_cost
    metrics.avg_cost_per_task_usd, metrics.cost_per_successful_task_usd = average, per_success
    metrics.p50_duration_ms, metrics.p95_duration_ms = p50, p95
    metrics.total_prompt_tokens, metrics.total_completion_tokens = prompt, completion
    metrics.total_cached_tokens, metrics.total_reasoning_tokens = cached, reasoning
    metrics.is_pareto_optimal, metrics.dominance_status = optimal, status
    metrics.dominated_by = tuple(dominated_by)
    metrics.error_breakdown, metrics.marginal_cost_per_accuracy_gain = errors, marginal


def use_recommendation(recommendation: Recommendation) -> None:
    kind: str = recommendation.type
    title: str = recommendation.title
    description: str = recommendation.description
    suggested: str = recommendation.suggested_config_id
    current: str | None = recommendation.current_config_id
    savings: int | None = recommendation.estimated_cost_savings_percent
    delta: float | None = recommendation.estimated_success_rate_delta_percent
    recommendation.type, recommendation.title = kind, title
    recommendation.description, recommendation.suggested_config_id = description, suggested
    recommendation.current_config_id = current
    recommendation.estimated_cost_savings_percent = savings
    recommendation.estimated_success_rate_delta_percent = delta


def use_options() -> ParetoAnalysisOptions:
    options = ParetoAnalysisOptions(0.5, max_cost_per_task_usd=1.0, max_p95_duration_ms=5000.0,
                                    enable_3d_optimization=False,
                                    use_statistical_confidence=False, min_sample_size=1)
    options.min_success_rate = options.min_success_rate
    options.max_cost_per_task_usd = options.max_cost_per_task_usd
    options.max_p95_duration_ms = options.max_p95_duration_ms
    options.enable_3d_optimization = options.enable_3d_optimization
    options.use_statistical_confidence = options.use_statistical_confidence
    options.min_sample_size = options.min_sample_size
    return options


def use_pareto(trials: list[EvalTrial], options: ParetoAnalysisOptions) -> None:
    optimizer = ParetoOptimizer(trials[:1]).add_trial(trials[1]).add_trials(trials[2:])
    stored: list[EvalTrial] = optimizer.trials
    result: ParetoResult = optimizer.compute(options, min_success_rate=0.5)
    frontier: list[ModelMetrics] = result.frontier
    everything: list[ModelMetrics] = result.all_configurations
    sweet_spot: ModelMetrics | None = result.sweet_spot
    knee_point: ModelMetrics | None = result.knee_point
    recommendations: list[Recommendation] = result.recommendations
    counts: tuple[int, int, int] = (result.total_evaluated, result.optimal_count,
                                    result.dominated_count)
    summary: dict[str, ModelMetrics | None] = result.summary
    for metrics in [*frontier, *everything, *summary.values(), sweet_spot, knee_point]:
        if metrics is not None:
            use_metrics(metrics)
    for recommendation in recommendations:
        use_recommendation(recommendation)
    use_steps(optimizer.analyze_steps(options))
    optimizer.clear()
    assert len(stored) == len(trials) and counts[0] == 2 and optimizer.trials == []


def use_steps(result: StepAnalysisResult) -> None:
    frontiers: list[StepFrontierAnalysis] = result.step_frontiers
    routing: CompoundRoutingRecommendation | None = result.compound_routing
    for frontier in frontiers:
        step: str = frontier.step
        models: list[StepModelMetrics] = frontier.models
        positions: list[int] = frontier.frontier
        sweet_spot: int | None = frontier.sweet_spot
        failures: int = frontier.step_failure_count
        assert step and positions is not None and failures >= 0 and sweet_spot != -1
        for metrics in models:
            use_step_metrics(metrics)
    if routing is not None:
        assignments: dict[str, str] = routing.step_assignments
        cost: float = routing.estimated_cost_per_task_usd
        baseline_model: str | None = routing.monolithic_baseline_model
        baseline_cost: float | None = routing.monolithic_baseline_cost_usd
        savings: float | None = routing.estimated_cost_savings_percent
        bottleneck: str | None = routing.bottleneck_step
        assert assignments and cost >= 0 and (baseline_model, baseline_cost, savings, bottleneck)


def use_step_metrics(metrics: StepModelMetrics) -> None:
    texts: list[str | None] = [metrics.step, metrics.model, metrics.provider,
                               metrics.dominance_status]
    counts: list[int] = [metrics.total_calls, metrics.passed_calls]
    flags: list[bool] = [metrics.has_accuracy, metrics.is_step_pareto_optimal]
    numbers: list[float] = [metrics.success_rate, metrics.success_rate_wilson_lower,
                            metrics.total_cost_usd, metrics.avg_cost_per_call_usd,
                            metrics.cost_per_successful_call_usd, metrics.total_prompt_tokens,
                            metrics.total_completion_tokens]
    durations: list[float | None] = [metrics.avg_duration_ms, metrics.p95_duration_ms]
    dominated_by: list[str] | None = metrics.dominated_by
    assert texts and counts and flags and numbers and durations and dominated_by != []


def use_pricing(trials: list[EvalTrial]) -> None:
    usage = TokenUsage(1000, 500, cached_prompt_tokens=200, cache_write_prompt_tokens=None,
                       reasoning_tokens=100)
    usage.prompt_tokens, usage.completion_tokens = usage.prompt_tokens, usage.completion_tokens
    usage.cached_prompt_tokens = usage.cached_prompt_tokens
    usage.cache_write_prompt_tokens = usage.cache_write_prompt_tokens
    usage.reasoning_tokens = usage.reasoning_tokens
    pricing = ModelPricingDefinition("openai", "gpt", 3.0, 15.0, batch_discount_multiplier=0.5)
    pricing.provider, pricing.model = pricing.provider, pricing.model
    pricing.prompt_usd_per_million = pricing.prompt_usd_per_million
    pricing.completion_usd_per_million = pricing.completion_usd_per_million
    pricing.cached_prompt_usd_per_million = pricing.cached_prompt_usd_per_million
    pricing.cache_write_prompt_usd_per_million = pricing.cache_write_prompt_usd_per_million
    pricing.reasoning_usd_per_million = pricing.reasoning_usd_per_million
    pricing.batch_discount_multiplier = pricing.batch_discount_multiplier
    cost: float = korvex.calculate_inference_cost_usd(usage, pricing, is_batch=True,
                                                      deduplicate_reasoning_tokens=True)

    rate = ModelRate("p", "large", 3.0, 15.0, context_window_tokens=200000.0, aliases=["big"],
                     last_updated="2026-01-01", effective_from="2025-01-01")
    rate.provider, rate.model, rate.aliases = rate.provider, rate.model, tuple(rate.aliases)
    rate.prompt_usd_per_million = rate.prompt_usd_per_million
    rate.completion_usd_per_million = rate.completion_usd_per_million
    rate.cached_prompt_usd_per_million = rate.cached_prompt_usd_per_million
    rate.cache_write_prompt_usd_per_million = rate.cache_write_prompt_usd_per_million
    rate.reasoning_usd_per_million = rate.reasoning_usd_per_million
    rate.batch_discount_multiplier = rate.batch_discount_multiplier
    rate.context_window_tokens, rate.last_updated = rate.context_window_tokens, rate.last_updated
    rate.effective_from, rate.effective_until = rate.effective_from, rate.effective_until
    document: dict[str, Any] = rate.to_dict()

    catalog: list[ModelRate] = korvex.load_pricing_catalog()
    repriced: list[EvalTrial] = korvex.reprice_trials(trials, catalog=[rate, *catalog],
                                                      as_of="2026-06-01")
    from_dicts = korvex.reprice_trials([{"configId": "c", "model": "large", "passed": True,
                                         "promptTokens": 10, "completionTokens": 5}], [rate])
    assert cost > 0 and document["model"] == "large" and len(repriced) == len(trials)
    assert from_dicts[0].cost_usd > 0


def use_comparison(candidate: list[EvalTrial], baseline: list[EvalTrial]) -> None:
    result: PairedComparisonResult = korvex.compare_paired(
        candidate, baseline, accuracy_margin=0.02, cost_margin=0.1, min_paired_tasks=2,
        confidence=0.95, bootstrap_samples=200, seed=7)
    counts: list[int] = [result.paired_tasks, result.unpaired_candidate_tasks,
                         result.unpaired_baseline_tasks, result.trials_without_task_id]
    arms: list[ArmSummary] = [result.candidate, result.baseline]
    intervals: list[Interval] = [result.accuracy_delta, result.cost_per_success_ratio]
    verdicts: list[str] = [result.accuracy_verdict, result.cost_verdict, result.verdict]
    reasons: list[str] = result.reasons
    figures: list[float] = [figure for arm in arms for figure in (
        arm.success_rate, arm.cost_per_success_usd, arm.avg_cost_per_task_usd)]
    bounds: list[float] = [bound for interval in intervals for bound in (
        interval.estimate, interval.lower, interval.upper)]
    assert counts[0] > 0 and figures and bounds and verdicts and reasons is not None


def use_early_stop(candidate: list[EvalTrial], baseline: list[EvalTrial]) -> None:
    monitor = EarlyStopMonitor(reference_trials=baseline, baseline_config_id="strong",
                               candidate_config_id="cheap", alpha=0.05, min_paired_tasks=2,
                               stop_when_better=False, total_tasks=10, min_success_rate=0.1,
                               max_cost_per_success_usd=10.0, max_spend_usd=100.0)
    decisions: list[EarlyStopDecision] = [monitor.add(candidate[0]),
                                          monitor.add_all(candidate[1:]), monitor.decision()]
    for decision in decisions:
        texts: list[str | None] = [decision.action, decision.message, decision.reference,
                                   decision.raw_json]
        counts: list[int] = [decision.paired_tasks, decision.candidate_tasks,
                             decision.candidate_trials]
        figures: list[float | None] = [
            decision.candidate_spend_usd, decision.candidate_avg_cost_per_task_usd,
            decision.estimated_savings_usd, decision.candidate_success_rate,
            decision.candidate_cost_per_success_usd]
        stop: bool = decision.should_stop
        document: dict[str, Any] = decision.to_dict()
        assert texts and counts and figures and stop in (True, False)
        assert document == json.loads(decision.raw_json)


def use_pruning(trials: list[EvalTrial]) -> None:
    entropy: float = korvex.shannon_entropy_bits(0.5)
    result: PruneSuiteResult = korvex.prune_suite(trials, min_pass_rate=0.3, max_pass_rate=0.7,
                                                  by_entropy=True, min_trials_per_task=1)
    counts: list[int] = [
        result.original_task_count, result.retained_task_count, result.pruned_task_count,
        result.pruned_too_easy_count, result.pruned_too_hard_count,
        result.pruned_insufficient_trials_count, result.original_trial_count,
        result.retained_trial_count, result.pruned_trial_count]
    figures: list[float] = [result.estimated_cost_reduction_percent,
                            result.original_avg_entropy, result.retained_avg_entropy]
    tasks: list[TaskSignalMetrics] = result.tasks
    retained: list[EvalTrial] = result.retained_trials
    document: dict[str, Any] = result.to_dict()
    for task in tasks:
        names: list[str] = [task.task_id, task.status]
        numbers: list[float] = [task.pass_rate, task.shannon_entropy, task.avg_cost_usd]
        task_counts: list[int] = [task.total_trials, task.passed_trials]
        duration: float | None = task.avg_duration_ms
        assert names and numbers and task_counts and duration != -1.0
    assert entropy == 1.0 and counts and figures and retained is not None and document


def use_loading(trials: list[EvalTrial]) -> list[EvalTrial]:
    text = json.dumps([{"configId": t.config_id, "model": t.model, "costUsd": t.cost_usd,
                        "passed": t.passed, "taskId": t.task_id} for t in trials])
    parsed: list[EvalTrial] = korvex.parse_eval_data(text, format="korvex")
    with tempfile.TemporaryDirectory() as directory:
        path = Path(directory, "run.json")
        path.write_text(text)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", KorvexWarning)
            # The same file twice is read once, with a warning.
            loaded: list[EvalTrial] = korvex.load_trials([path, str(path)], format="auto")
        loaded += korvex.load_trials(path)
    assert len(loaded) == 2 * len(parsed)
    assert [issubclass(w.category, KorvexWarning) for w in caught] == [True]
    return parsed


def use_command_line() -> None:
    code: int = korvex.run_cli(["korvex", "--version"])
    sys.argv = ["korvex", "--version"]
    main_code: int = korvex.main()
    assert code == main_code == 0


def main() -> None:
    version: str = korvex.__version__
    names: list[str] = korvex.__all__
    candidate = make_trials("cheap", "small", 0.01, [True, False, True, True])
    baseline = make_trials("strong", "large", 0.03, [True, True, True, True])
    for trial in candidate:
        use_eval_trial(trial)
    use_pareto(candidate + baseline, use_options())
    use_steps(korvex.compute_step_analysis(candidate + baseline, ParetoAnalysisOptions()))
    use_pricing(candidate)
    use_comparison(candidate, baseline)
    use_early_stop(candidate, baseline)
    use_pruning(candidate + baseline)
    use_loading(candidate)
    use_command_line()
    assert version and "EvalTrial" in names


if __name__ == "__main__":
    main()
