# Type stubs of the extension module korvex (src/python/*.cpp), installed beside it. They repeat
# the module's docstrings; tests/python/test_type_stubs.py keeps names, signatures, docstrings and
# attribute types in step with the module.
"""Cost per successful task for LLM applications, from evaluation exports.

Get trials from `load_trials` (files, directories, wildcard patterns) or `parse_eval_data`
(one export held in a str), or build `EvalTrial` objects yourself. Then:

  ParetoOptimizer(trials).compute()    frontier of cost per successful task against
                                       success rate, sweet spot, recommendations
  compute_step_analysis(trials)        per-step frontiers and compound routing
  compare_paired(candidate, baseline)  paired comparison with bootstrap intervals
  EarlyStopMonitor(...)                decides when a running evaluation can stop
  prune_suite(trials)                  finds the tasks of a suite that carry little signal
  calculate_inference_cost_usd, load_pricing_catalog, reprice_trials: pricing
  run_cli(argv), main()                the korvex command line, in this process

Units: costs are in USD and prices in USD per million tokens; durations are in
milliseconds; success rates, pass rates and margins are fractions from 0 to 1; names
ending in `_percent` are percentages (0 to 100).

Errors: an argument or attribute value of the wrong Python type raises TypeError
("argument 'name': ..."), an integer outside its range OverflowError, input that cannot
be read ValueError, and a missing input file FileNotFoundError. Values are copied in and
out: changing an object read from a result never changes the result.
"""

import datetime
from collections.abc import Iterable, Sequence
from os import PathLike
from typing import Any, ClassVar, final

from typing_extensions import TypeAlias

# What the functions that take trials accept: EvalTrial objects or trial dicts in the native
# JSON form ({"configId": ..., "costUsd": ..., "passed": ...}).
_Trial: TypeAlias = EvalTrial | dict[str, Any]

__version__: str
__all__ = [
    "ParetoOptimizer",
    "EvalTrial",
    "TrialStep",
    "ModelMetrics",
    "Recommendation",
    "ParetoAnalysisOptions",
    "ParetoResult",
    "StepModelMetrics",
    "StepFrontierAnalysis",
    "CompoundRoutingRecommendation",
    "StepAnalysisResult",
    "TokenUsage",
    "ModelPricingDefinition",
    "ModelRate",
    "Interval",
    "ArmSummary",
    "PairedComparisonResult",
    "EarlyStopDecision",
    "EarlyStopMonitor",
    "TaskSignalMetrics",
    "PruneSuiteResult",
    "KorvexWarning",
    "compare_paired",
    "compute_step_analysis",
    "calculate_inference_cost_usd",
    "load_pricing_catalog",
    "reprice_trials",
    "shannon_entropy_bits",
    "prune_suite",
    "parse_eval_data",
    "load_trials",
    "run_cli",
    "main",
    "__version__",
]

@final
class ParetoOptimizer:
    """Computes the Pareto frontier of cost per successful task against success rate.

    Holds copies of the trials given (`EvalTrial` objects only, in order); `compute` and
    `analyze_steps` analyse them anew on every call.

    Raises TypeError ("argument 'trials': ...") when `trials` is a str, not a sequence, or
    holds anything but EvalTrial objects; nothing is stored then.
    """

    def __new__(cls, trials: Sequence[EvalTrial] | None = None) -> ParetoOptimizer: ...

    @property
    def trials(self) -> list[EvalTrial]:
        """Copies of the stored trials, in the order added (list of EvalTrial)."""

    def add_trial(self, trial: EvalTrial) -> ParetoOptimizer:
        """Stores a copy of the EvalTrial `trial` and returns this optimizer, so calls chain.

        Raises TypeError ("argument 'trial': ...") for anything but an EvalTrial, a trial dict
        included.
        """

    def add_trials(self, trials: Sequence[EvalTrial]) -> ParetoOptimizer:
        """Stores copies of a sequence of EvalTrial, in order, and returns this optimizer.

        Raises TypeError ("argument 'trials': ...") when `trials` is a str, not a sequence, or
        holds anything but EvalTrial objects; nothing is stored then.
        """

    def clear(self) -> None:
        """Removes every stored trial."""

    def compute(
        self,
        options: ParetoAnalysisOptions | None = None,
        min_success_rate: float | None = None,
    ) -> ParetoResult:
        """Computes the frontier.

        `options` is a ParetoAnalysisOptions or None. `min_success_rate` (a fraction of at most 1)
        overrides the options' value, and is written into `options` when both are given; without
        either the minimum is 0.8. Returns a new ParetoResult.

        Raises TypeError ("argument 'name': ...") for an argument of the wrong type, ValueError
        in the command line's words for a `min_success_rate` above 1, and RuntimeError "Already
        borrowed" when `options` is in use by another call.
        """

    def analyze_steps(self, options: ParetoAnalysisOptions | None = None) -> StepAnalysisResult:
        """Computes multi-model step-level Pareto frontiers, failure attribution, and compound routing.

        Runs `compute_step_analysis` on the stored trials: `options` is a ParetoAnalysisOptions or
        None (it is only read). Returns a new StepAnalysisResult.

        Raises TypeError ("argument 'options': ...") for `options` of another type and
        RuntimeError "Already borrowed" when `options` is in use by another call.
        """

@final
class EvalTrial:
    """One evaluation of one configuration on one task.

    Build trials yourself or get them from `load_trials` and `parse_eval_data`. Every field is
    a readable and writable attribute: `config_id`, `config_name`, `model`, `cost_usd` (USD)
    and `passed` are required, `provider` defaults to "custom" and every other field to None
    (unknown). Trials compare equal when every field is equal; they are not hashable.

    Raises TypeError ("argument 'name': ...") for a value of the wrong type (a text must be
    a str, `passed` a bool, a token count an int, `steps` a sequence of TrialStep),
    OverflowError for a token count outside the signed 64-bit range, ValueError for a
    `cost_usd` that is NaN or infinite, and what `json.dumps` raises for metadata it cannot
    encode.
    """

    def __new__(
        cls,
        config_id: str,
        config_name: str,
        model: str,
        cost_usd: float,
        passed: bool,
        provider: str = "custom",
        prompt_version: str | None = None,
        trial_id: str | None = None,
        error_category: str | None = None,
        error_message: str | None = None,
        duration_ms: float | None = None,
        prompt_tokens: int | None = None,
        completion_tokens: int | None = None,
        cached_tokens: int | None = None,
        cache_write_tokens: int | None = None,
        reasoning_tokens: int | None = None,
        metadata: Any = None,
        task_id: str | None = None,
        steps: Sequence[TrialStep] | None = None,
    ) -> EvalTrial: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

    config_id: str
    """ID of the evaluated configuration (str); trials with one ID are analysed together."""

    config_name: str
    """Display name of the configuration (str)."""

    model: str
    """Model evaluated (str)."""

    cost_usd: float
    """Cost of the trial in USD (float)."""

    passed: bool
    """Whether the trial succeeded (bool)."""

    provider: str
    """Provider of the model (str); "custom" unless given."""

    prompt_version: str | None
    """Version of the prompt (str), or None."""

    trial_id: str | None
    """ID of this trial (str), or None."""

    error_category: str | None
    """Category of the failure (str), or None."""

    error_message: str | None
    """Message of the failure (str), or None."""

    duration_ms: float | None
    """Duration of the trial in milliseconds (float), or None when unknown."""

    prompt_tokens: int | None
    """Prompt (input) tokens (int), or None when unknown."""

    completion_tokens: int | None
    """Completion (output) tokens (int), or None when unknown."""

    cached_tokens: int | None
    """Prompt tokens read from the provider's prompt cache (int), or None."""

    cache_write_tokens: int | None
    """Prompt tokens written to the provider's prompt cache (int), or None."""

    reasoning_tokens: int | None
    """Reasoning tokens (int), or None."""

    metadata: Any
    """Free-form metadata: any JSON-serialisable value, stored as `json.dumps` text and
    parsed anew on every read; None when absent. Assigning a value `json.dumps` cannot
    encode raises its error and keeps the old metadata.
    """

    task_id: str | None
    """Stable ID of the test case / dataset example; enables paired comparisons."""

    @property
    def steps(self) -> list[TrialStep] | None:
        """Optional step-level decomposition for multi-model or agentic trials. Reads as a
        new list of TrialStep copies, or None; assign a sequence of TrialStep to change
        it.
        """
    @steps.setter
    def steps(self, value: Sequence[TrialStep] | None) -> None: ...

@final
class TrialStep:
    """One step / LLM call within a multi-step or agentic evaluation trial.

    Give a trial its steps through `EvalTrial.steps`; `compute_step_analysis` compares the
    models used at each step. Every field is a readable and writable attribute: `step`,
    `model` and `cost_usd` (USD) are required, the others default to None (unknown). Steps
    compare equal when every field is equal; they are not hashable.

    Raises TypeError ("argument 'name': ...") for a value of the wrong type (a text must be
    a str, `passed` a bool, a token count an int), OverflowError for a token count
    outside the signed 64-bit range and ValueError for a `cost_usd` that is NaN or infinite.
    """

    def __new__(
        cls,
        step: str,
        model: str,
        cost_usd: float,
        provider: str | None = None,
        duration_ms: float | None = None,
        prompt_tokens: int | None = None,
        completion_tokens: int | None = None,
        passed: bool | None = None,
    ) -> TrialStep: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

    step: str
    """Name of the step (str), such as "plan" or "answer"."""

    model: str
    """Model called at this step (str)."""

    cost_usd: float
    """Cost of the call in USD (float)."""

    provider: str | None
    """Provider of the model (str), or None when unknown."""

    duration_ms: float | None
    """Duration of the call in milliseconds (float), or None when unknown."""

    prompt_tokens: int | None
    """Prompt (input) tokens of the call (int), or None when unknown."""

    completion_tokens: int | None
    """Completion (output) tokens of the call (int), or None when unknown."""

    passed: bool | None
    """Whether the step succeeded (bool), or None when the step has no verdict of its own."""

@final
class ModelMetrics:
    """Aggregated metrics for one configuration.

    Read from a ParetoResult (`frontier`, `all_configurations`, `sweet_spot`, `knee_point`,
    `summary`); every read gives a new copy, so changing one changes nothing else. It cannot
    be constructed (TypeError). The attributes are writable; a value of the wrong type raises
    TypeError ("argument 'name': ...") and a count outside its range OverflowError.
    """

    config_id: str
    """ID of the configuration (str)."""

    config_name: str
    """Name of the configuration (str)."""

    model: str
    """Model of the configuration (str)."""

    provider: str
    """Provider of the model (str)."""

    prompt_version: str | None
    """Prompt version (str), or None."""

    total_trials: int
    """Number of trials of the configuration (int)."""

    passed_trials: int
    """Number of passed trials (int)."""

    success_rate: float
    """Passed trials divided by trials, a fraction from 0 to 1 (float)."""

    success_rate_wilson_lower: float
    """Lower bound of the Wilson 95% interval of the success rate, from 0 to 1 (float)."""

    sample_size_adequacy: str
    """Whether the number of trials supports the success rate: "ROBUST", "SUFFICIENT"
    or "PRELIMINARY_LOW_SAMPLE".
    """

    total_cost_usd: float
    """Total cost of the trials in USD (float)."""

    avg_cost_per_task_usd: float
    """Average cost per trial in USD (float)."""

    cost_per_successful_task_usd: float
    """Total cost divided by passed trials, in USD (float); inf when no trial passed but
    some cost was spent.
    """

    p50_duration_ms: float | None
    """Median trial duration in milliseconds (float), or None when no trial has a duration."""

    p95_duration_ms: float | None
    """95th-percentile trial duration in milliseconds (float), or None when no trial has
    a duration.
    """

    total_prompt_tokens: int | None
    """Total prompt tokens (int), or None when the total is 0 or unknown."""

    total_completion_tokens: int | None
    """Total completion tokens (int), or None when the total is 0 or unknown."""

    total_cached_tokens: int | None
    """Total cached prompt tokens (int), or None when the total is 0 or unknown."""

    total_reasoning_tokens: int | None
    """Total reasoning tokens (int), or None when the total is 0 or unknown."""

    is_pareto_optimal: bool
    """Whether the configuration lies on the Pareto frontier (bool)."""

    dominance_status: str
    """"OPTIMAL", "DOMINATED" or "TIE"."""

    @property
    def dominated_by(self) -> list[str]:
        """Names of the configurations that dominate this one, or the reason it was set aside
        (list of str; empty when none).
        """
    @dominated_by.setter
    def dominated_by(self, value: Sequence[str]) -> None: ...

    error_breakdown: dict[str, int] | None
    """Failed trials per error category ("UNKNOWN" when a trial names none), as a dict
    of str to int in ascending key order; None when no trial failed.
    """

    marginal_cost_per_accuracy_gain: float | None
    """Extra cost per successful task, in USD, per percentage point of success rate
    gained over the previous frontier configuration (float), or None.
    """

@final
class Recommendation:
    """An optimization recommendation (SWEET_SPOT, ELIMINATE, DOWNGRADE, UPGRADE, SAMPLE_SIZE_WARNING).

    Read from `ParetoResult.recommendations`; every read gives a new copy. It cannot be
    constructed (TypeError). The attributes are writable; a value of the wrong type raises
    TypeError ("argument 'name': ...").
    """

    type: str
    """Kind of recommendation: "UPGRADE", "DOWNGRADE", "ELIMINATE", "SWEET_SPOT",
    "KNEE_POINT" or "SAMPLE_SIZE_WARNING".
    """

    title: str
    """One-line title (str)."""

    description: str
    """Explanation for a person (str)."""

    suggested_config_id: str
    """ID of the configuration the recommendation suggests (str)."""

    current_config_id: str | None
    """ID of the configuration it would replace or concerns (str), or None."""

    estimated_cost_savings_percent: int | None
    """Estimated saving on cost per successful task, in whole percent (int), or None."""

    estimated_success_rate_delta_percent: float | None
    """Estimated change of the success rate, in percentage points (float), or None."""

@final
class ParetoAnalysisOptions:
    """Options for `ParetoOptimizer.compute`.

    Also taken by `ParetoOptimizer.analyze_steps` and `compute_step_analysis`. Every field is
    a readable and writable attribute; `min_success_rate` and `max_cost_per_task_usd` are
    checked as `analyze --min-acc` and `--max-cost` check them.

    Raises TypeError ("argument 'name': ...") for a value of the wrong type (None for
    `min_success_rate`, an int for a flag), ValueError in the command line's words for a
    `min_success_rate` above 1 or a negative `max_cost_per_task_usd`, and OverflowError for a
    negative `min_sample_size`.
    """

    def __new__(
        cls,
        min_success_rate: float = 0.8,
        max_cost_per_task_usd: float | None = None,
        max_p95_duration_ms: float | None = None,
        enable_3d_optimization: bool = False,
        use_statistical_confidence: bool = False,
        min_sample_size: int | None = None,
    ) -> ParetoAnalysisOptions: ...

    min_success_rate: float
    """Success rate a configuration must reach to be the sweet spot, a fraction from 0 to
    1 (float; default 0.8).
    """

    max_cost_per_task_usd: float | None
    """Ceiling in USD on cost per successful task: costlier configurations are set aside
    as dominated (float), or None.
    """

    max_p95_duration_ms: float | None
    """Latency limit in milliseconds: a slower configuration does not dominate a faster
    one (float), or None.
    """

    enable_3d_optimization: bool
    """Whether dominance also weighs the 95th-percentile duration (bool)."""

    use_statistical_confidence: bool
    """Whether dominance compares the Wilson lower bounds instead of the success rates (bool)."""

    min_sample_size: int | None
    """Configurations with fewer trials are set aside as dominated (int), or None."""

@final
class ParetoResult:
    """The result of `ParetoOptimizer.compute`.

    Read-only; every read gives new copies, so changing a returned ModelMetrics changes
    nothing here. It cannot be constructed (TypeError).
    """

    @property
    def frontier(self) -> list[ModelMetrics]:
        """The Pareto-optimal configurations, by ascending success rate (list of ModelMetrics)."""

    @property
    def all_configurations(self) -> list[ModelMetrics]:
        """Every configuration evaluated, in order of first appearance (list of ModelMetrics)."""

    @property
    def sweet_spot(self) -> ModelMetrics | None:
        """The cheapest frontier configuration per successful task that reaches the minimum
        success rate (ModelMetrics), or None.
        """

    @property
    def knee_point(self) -> ModelMetrics | None:
        """The frontier configuration where the cost of more success rises the most
        (ModelMetrics), or None.
        """

    @property
    def recommendations(self) -> list[Recommendation]:
        """What to change, in order (list of Recommendation)."""

    @property
    def total_evaluated(self) -> int:
        """Number of configurations evaluated (int)."""

    @property
    def optimal_count(self) -> int:
        """Number of configurations on the frontier (int)."""

    @property
    def dominated_count(self) -> int:
        """Number of configurations off the frontier (int)."""

    @property
    def summary(self) -> dict[str, ModelMetrics | None]:
        """{"highest_accuracy_config", "lowest_cost_config", "maximum_yield_config"}
        mapped to ModelMetrics (highest success rate, lowest average cost per trial,
        lowest cost per successful task); an empty dict when nothing was evaluated.
        """

@final
class StepModelMetrics:
    """Metrics of one model at one step of multi-step trials.

    Found in `StepFrontierAnalysis.models`. It cannot be constructed (TypeError) and its
    attributes are read-only.
    """

    @property
    def step(self) -> str:
        """Name of the step (str)."""

    @property
    def model(self) -> str:
        """Model name (str)."""

    @property
    def provider(self) -> str | None:
        """Provider of the model (str), or None when unknown."""

    @property
    def total_calls(self) -> int:
        """Calls of this model at this step (int)."""

    @property
    def passed_calls(self) -> int:
        """Calls whose `passed` is True (int)."""

    @property
    def has_accuracy(self) -> bool:
        """Whether at least one call has a `passed` value (bool)."""

    @property
    def success_rate(self) -> float:
        """Passed calls divided by calls, from 0 to 1 (float); 1.0 when no call has a
        `passed` value.
        """

    @property
    def success_rate_wilson_lower(self) -> float:
        """Lower bound of the Wilson 95% interval of the success rate, from 0 to 1 (float);
        1.0 without `passed` values.
        """

    @property
    def total_cost_usd(self) -> float:
        """Summed cost of the calls in USD (float)."""

    @property
    def avg_cost_per_call_usd(self) -> float:
        """Mean cost per call in USD (float)."""

    @property
    def cost_per_successful_call_usd(self) -> float:
        """Total cost divided by passed calls, in USD (float)."""

    @property
    def avg_duration_ms(self) -> float | None:
        """Mean call duration in milliseconds (float), or None when no call has one."""

    @property
    def p95_duration_ms(self) -> float | None:
        """95th-percentile call duration in milliseconds (float), or None when no call has one."""

    @property
    def total_prompt_tokens(self) -> float:
        """Summed prompt tokens (float)."""

    @property
    def total_completion_tokens(self) -> float:
        """Summed completion tokens (float)."""

    @property
    def is_step_pareto_optimal(self) -> bool:
        """Whether the model lies on the Pareto frontier of this step (bool)."""

    @property
    def dominance_status(self) -> str:
        """"OPTIMAL", "DOMINATED" or "TIE"."""

    @property
    def dominated_by(self) -> list[str] | None:
        """Models that dominate this one at this step (list of str), or None when none does."""

@final
class StepFrontierAnalysis:
    """The models used at one step, their Pareto frontier and sweet spot.

    Found in `StepAnalysisResult.step_frontiers`. It cannot be constructed (TypeError) and its
    attributes are read-only.
    """

    @property
    def step(self) -> str:
        """Name of the step (str)."""

    @property
    def models(self) -> list[StepModelMetrics]:
        """Metrics of every model used at this step, in order of first use (list of
        StepModelMetrics).
        """

    @property
    def frontier(self) -> list[int]:
        """Positions in `models` of the models on the Pareto frontier of this step (list of int)."""

    @property
    def sweet_spot(self) -> int | None:
        """Position in `models` of the cheapest frontier model that reaches the minimum
        success rate (int), or None.
        """

    @property
    def step_failure_count(self) -> int:
        """Failed calls at this step inside failed trials (int)."""

@final
class CompoundRoutingRecommendation:
    """A proposed model per step, with its cost against running one model at every step.

    Found in `StepAnalysisResult.compound_routing`. It cannot be constructed (TypeError) and
    its attributes are read-only.
    """

    @property
    def step_assignments(self) -> dict[str, str]:
        """Step name to the model proposed for it (dict of str to str; key order unspecified)."""

    @property
    def estimated_cost_per_task_usd(self) -> float:
        """Estimated cost of one task under the proposed routing, in USD (float)."""

    @property
    def monolithic_baseline_model(self) -> str | None:
        """The single model the routing is compared with (str), or None."""

    @property
    def monolithic_baseline_cost_usd(self) -> float | None:
        """That model's cost per task in USD (float), or None."""

    @property
    def estimated_cost_savings_percent(self) -> float | None:
        """Saving of the routing against that model, in percent (float), or None."""

    @property
    def bottleneck_step(self) -> str | None:
        """The step with the most failures (str), or None when no step failed."""

@final
class StepAnalysisResult:
    """The result of `compute_step_analysis` and `ParetoOptimizer.analyze_steps`.

    Every read gives new copies. It cannot be constructed (TypeError) and its attributes are
    read-only.
    """

    @property
    def step_frontiers(self) -> list[StepFrontierAnalysis]:
        """One entry per step name, in order of first appearance (list of StepFrontierAnalysis)."""

    @property
    def compound_routing(self) -> CompoundRoutingRecommendation | None:
        """The proposed routing (CompoundRoutingRecommendation), or None without steps."""

@final
class TokenUsage:
    """Token counts of one LLM call: the first operand of `calculate_inference_cost_usd`.

    Every field is a readable and writable attribute. `prompt_tokens` and `completion_tokens`
    default to 0; the three optional counts default to None, which is not the same as 0 (None
    means the call did not report it).

    Raises TypeError ("argument 'name': ...") for a count that is not an int (a float or
    None where not optional) and OverflowError for one outside the signed 64-bit range.
    """

    def __new__(
        cls,
        prompt_tokens: int = 0,
        completion_tokens: int = 0,
        cached_prompt_tokens: int | None = None,
        cache_write_prompt_tokens: int | None = None,
        reasoning_tokens: int | None = None,
    ) -> TokenUsage: ...

    prompt_tokens: int
    """Prompt (input) tokens (int)."""

    completion_tokens: int
    """Completion (output) tokens (int)."""

    cached_prompt_tokens: int | None
    """Prompt tokens read from the provider's prompt cache (int), or None."""

    cache_write_prompt_tokens: int | None
    """Prompt tokens written to the provider's prompt cache (int), or None."""

    reasoning_tokens: int | None
    """Reasoning tokens (int), or None."""

@final
class ModelPricingDefinition:
    """Per-million-token prices of one model: the second operand of `calculate_inference_cost_usd`.

    Prices are in USD per million tokens. Unset optional prices fall back when costing: cached
    prompt tokens at 0.1 times, cache writes at 1.25 times the prompt price, reasoning tokens
    at the completion price. Every field is a readable and writable attribute.

    Raises TypeError ("argument 'name': ...") for a value of the wrong type (a price must be
    a number, a name a str).
    """

    def __new__(
        cls,
        provider: str,
        model: str,
        prompt_usd_per_million: float,
        completion_usd_per_million: float,
        cached_prompt_usd_per_million: float | None = None,
        cache_write_prompt_usd_per_million: float | None = None,
        reasoning_usd_per_million: float | None = None,
        batch_discount_multiplier: float | None = None,
    ) -> ModelPricingDefinition: ...

    provider: str
    """Provider name (str)."""

    model: str
    """Model name (str)."""

    prompt_usd_per_million: float
    """Price of prompt tokens in USD per million (float)."""

    completion_usd_per_million: float
    """Price of completion tokens in USD per million (float)."""

    cached_prompt_usd_per_million: float | None
    """Price of cached prompt tokens in USD per million (float), or None for 0.1 times
    the prompt price.
    """

    cache_write_prompt_usd_per_million: float | None
    """Price of prompt tokens written to the cache in USD per million (float), or None
    for 1.25 times the prompt price.
    """

    reasoning_usd_per_million: float | None
    """Price of reasoning tokens in USD per million (float), or None for the completion price."""

    batch_discount_multiplier: float | None
    """Factor applied to the whole cost of a batch call, such as 0.5 (float), or None for
    no discount.
    """

@final
class ModelRate:
    """One row of the pricing catalogue, as `load_pricing_catalog` returns and `reprice_trials` takes.

    Prices are in USD per million tokens; dates are "YYYY-MM-DD" texts. Every field is a
    readable and writable attribute; `to_dict` gives the catalogue's JSON form.

    Raises TypeError ("argument 'name': ...") for a value of the wrong type (a price must be
    a number, `aliases` a sequence of str but not a str itself).
    """

    def __new__(
        cls,
        provider: str,
        model: str,
        prompt_usd_per_million: float,
        completion_usd_per_million: float,
        cached_prompt_usd_per_million: float | None = None,
        cache_write_prompt_usd_per_million: float | None = None,
        reasoning_usd_per_million: float | None = None,
        batch_discount_multiplier: float | None = None,
        context_window_tokens: float = 128000.0,
        aliases: Sequence[str] | None = None,
        last_updated: str = "2026-09-30",
        effective_from: str | None = None,
        effective_until: str | None = None,
    ) -> ModelRate: ...

    provider: str
    """Provider name (str)."""

    model: str
    """Model name (str)."""

    prompt_usd_per_million: float
    """Price of prompt tokens in USD per million (float)."""

    completion_usd_per_million: float
    """Price of completion tokens in USD per million (float)."""

    cached_prompt_usd_per_million: float | None
    """Price of cached prompt tokens in USD per million (float), or None for 0.1 times
    the prompt price.
    """

    cache_write_prompt_usd_per_million: float | None
    """Price of prompt tokens written to the cache in USD per million (float), or None
    for 1.25 times the prompt price.
    """

    reasoning_usd_per_million: float | None
    """Price of reasoning tokens in USD per million (float), or None for the completion price."""

    batch_discount_multiplier: float | None
    """Factor applied to the whole cost of a batch call, such as 0.5 (float), or None for
    no discount.
    """

    @property
    def aliases(self) -> list[str]:
        """Further names of the model (list of str; empty when none)."""
    @aliases.setter
    def aliases(self, value: Sequence[str]) -> None: ...

    context_window_tokens: float
    """Context window of the model in tokens (float)."""

    last_updated: str
    """Date of the price, "YYYY-MM-DD" (str)."""

    effective_from: str | None
    """Date from which the price applies, "YYYY-MM-DD" (str), or None."""

    effective_until: str | None
    """Date until which the price applies, "YYYY-MM-DD" (str), or None."""

    def to_dict(self) -> dict[str, Any]:
        """The rate in the catalogue's JSON form, as a new dict.

        Keys are camelCase ("provider", "model", "aliases", "promptUsdPerMillion", ...) in
        catalogue order; unset optional fields are left out.
        """

@final
class Interval:
    """An uncertainty interval (estimate, lower, upper) from bootstrapping.

    Found in `PairedComparisonResult.accuracy_delta` and `cost_per_success_ratio`. It cannot
    be constructed (TypeError) and its attributes are read-only.
    """

    @property
    def estimate(self) -> float:
        """The point estimate (float)."""

    @property
    def lower(self) -> float:
        """Lower bound of the bootstrap interval (float)."""

    @property
    def upper(self) -> float:
        """Upper bound of the bootstrap interval (float)."""

@final
class ArmSummary:
    """Success rate and cost summary for one evaluation arm on paired tasks.

    Found in `PairedComparisonResult.candidate` and `baseline`. It cannot be constructed
    (TypeError) and its attributes are read-only.
    """

    @property
    def success_rate(self) -> float:
        """Success rate on the paired tasks, from 0 to 1 (float)."""

    @property
    def cost_per_success_usd(self) -> float:
        """Cost per successful task in USD (float)."""

    @property
    def avg_cost_per_task_usd(self) -> float:
        """Average cost per task in USD (float)."""

@final
class PairedComparisonResult:
    """Result of a paired candidate-vs-baseline comparison.

    Returned by `compare_paired`. Verdicts are "BETTER", "NON_INFERIOR", "WORSE" or
    "INCONCLUSIVE". Every read gives new copies. It cannot be constructed (TypeError) and
    its attributes are read-only.
    """

    @property
    def paired_tasks(self) -> int:
        """Tasks present in both runs (int)."""

    @property
    def unpaired_candidate_tasks(self) -> int:
        """Tasks found only in the candidate run (int)."""

    @property
    def unpaired_baseline_tasks(self) -> int:
        """Tasks found only in the baseline run (int)."""

    @property
    def trials_without_task_id(self) -> int:
        """Trials left out because they have no task id (int)."""

    @property
    def candidate(self) -> ArmSummary:
        """Summary of the candidate on the paired tasks (ArmSummary)."""

    @property
    def baseline(self) -> ArmSummary:
        """Summary of the baseline on the paired tasks (ArmSummary)."""

    @property
    def accuracy_delta(self) -> Interval:
        """Interval of the candidate success rate minus the baseline's, as a fraction (0.05
        is five percentage points).
        """

    @property
    def cost_per_success_ratio(self) -> Interval:
        """Interval of the candidate cost per success divided by the baseline's."""

    @property
    def accuracy_verdict(self) -> str:
        """Verdict on the success rate: "BETTER", "NON_INFERIOR", "WORSE" or "INCONCLUSIVE"."""

    @property
    def cost_verdict(self) -> str:
        """Verdict on the cost per success: "BETTER", "NON_INFERIOR", "WORSE" or "INCONCLUSIVE"."""

    @property
    def verdict(self) -> str:
        """Overall verdict: "BETTER", "NON_INFERIOR", "WORSE" or "INCONCLUSIVE"."""

    @property
    def reasons(self) -> list[str]:
        """The reasons for the verdicts, for a person (list of str)."""

@final
class EarlyStopDecision:
    """Decision returned by EarlyStopMonitor after each trial or batch.

    `should_stop` is True for every `action` but "CONTINUE"; `message` says why for a
    person. It cannot be constructed (TypeError) and its attributes are read-only.
    """

    @property
    def action(self) -> str:
        """"CONTINUE", "STOP_BUDGET_EXCEEDED", "STOP_BELOW_MIN_ACCURACY",
        "STOP_ABOVE_MAX_COST_PER_SUCCESS", "STOP_WORSE_THAN_BASELINE",
        "STOP_DOMINATED_BY_CHEAPER" or "STOP_BETTER_THAN_BASELINE".
        """

    @property
    def should_stop(self) -> bool:
        """Whether the evaluation can stop: True for every action but "CONTINUE" (bool)."""

    @property
    def message(self) -> str:
        """Why, for a person (str)."""

    @property
    def reference(self) -> str | None:
        """The reference configuration the decision speaks of (str), or None."""

    @property
    def paired_tasks(self) -> int:
        """Candidate tasks that a reference configuration also has, the most over the
        references (int).
        """

    @property
    def candidate_tasks(self) -> int:
        """Tasks the candidate has results for (int)."""

    @property
    def candidate_spend_usd(self) -> float:
        """What the candidate has cost so far, in USD (float)."""

    @property
    def candidate_avg_cost_per_task_usd(self) -> float:
        """Average cost per candidate task in USD (float)."""

    @property
    def estimated_savings_usd(self) -> float | None:
        """Spend avoided by stopping now, in USD (float), or None without `total_tasks` or
        while continuing.
        """

    @property
    def candidate_trials(self) -> int:
        """Candidate trials recorded (int)."""

    @property
    def candidate_success_rate(self) -> float:
        """Candidate success rate so far, from 0 to 1 (float)."""

    @property
    def candidate_cost_per_success_usd(self) -> float:
        """Candidate cost per successful task so far, in USD (float)."""

    @property
    def raw_json(self) -> str:
        """The whole decision document as compact JSON text (str), threshold checks and
        reference comparisons included.
        """

    def to_dict(self) -> dict[str, Any]:
        """The decision document as a new dict.

        It is `raw_json` parsed by `json.loads`: the figures with the threshold checks and
        reference comparisons.
        """

@final
class EarlyStopMonitor:
    """Watches candidate results arrive and determines if eval can stop early.

    Build it from reference results (`reference_trials`, trials with task ids, typically the
    last baseline run) and/or thresholds, then feed it the candidate's trials with `add` or
    `add_all`; each returns an EarlyStopDecision. Once a decision says stop, the monitor keeps
    returning it.

    Parameters, None when not used: `baseline_config_id` names the reference configuration the
    candidate must not be significantly worse than (any other reference stops the run only
    when it is also cheaper); `stop_when_better` also stops when the candidate is
    significantly better than that baseline; `candidate_config_id` (else the first trial's
    configuration); `alpha` (0.05, strictly between 0 and 1), the error rate of the sequential
    tests: smaller needs stronger evidence; `min_paired_tasks` (20) before a comparison can
    stop the run; `total_tasks`, the size of the run, for `estimated_savings_usd`;
    `min_success_rate` (at most 1), `max_cost_per_success_usd` and `max_spend_usd` (USD, 0 or
    more) are thresholds.

    Raises ValueError when there is neither a usable reference nor a threshold, when
    `baseline_config_id` is not among the references, and in the command line's words
    ("argument 'name': ...") for a value out of its range; TypeError ("argument 'name':
    ...") for a value of the wrong type (`stop_when_better` must be a bool, None refused) and
    OverflowError for a negative count.
    """

    def __new__(
        cls,
        reference_trials: Iterable[_Trial] | None = None,
        baseline_config_id: str | None = None,
        candidate_config_id: str | None = None,
        alpha: float | None = None,
        min_paired_tasks: int | None = None,
        stop_when_better: bool = False,
        total_tasks: int | None = None,
        min_success_rate: float | None = None,
        max_cost_per_success_usd: float | None = None,
        max_spend_usd: float | None = None,
    ) -> EarlyStopMonitor: ...

    def add(self, trial: _Trial) -> EarlyStopDecision:
        """Records one trial (an EvalTrial or a trial dict) and returns the new EarlyStopDecision.

        Trials of another configuration than the candidate's are not recorded but still get a
        decision. Raises ValueError "Expected EvalTrial instance or trial dict" for another kind
        of object; the monitor is then unchanged.
        """

    def add_all(self, trials: Iterable[_Trial]) -> EarlyStopDecision:
        """Records the trials of an iterable in order, up to the first that stops the run.

        Returns the last EarlyStopDecision; an empty batch returns the current one. The whole
        batch is converted first: an item that is neither an EvalTrial nor a trial dict raises
        ValueError and records nothing.
        """

    def decision(self) -> EarlyStopDecision:
        """The current EarlyStopDecision, without recording anything."""

@final
class TaskSignalMetrics:
    """Pass rate, entropy and status of one task of a pruned suite.

    Found in `PruneSuiteResult.tasks`. It cannot be constructed (TypeError) and its attributes
    are read-only.
    """

    @property
    def task_id(self) -> str:
        """The task key the trials were grouped under (str): the task id, else the trial id,
        else "task_N".
        """

    @property
    def total_trials(self) -> int:
        """Trials of the task (int)."""

    @property
    def passed_trials(self) -> int:
        """Passed trials of the task (int)."""

    @property
    def pass_rate(self) -> float:
        """Passed trials divided by trials, from 0 to 1 (float)."""

    @property
    def shannon_entropy(self) -> float:
        """Binary Shannon entropy of the pass rate, in bits from 0 to 1 (float)."""

    @property
    def avg_cost_usd(self) -> float:
        """Mean cost of the task's trials in USD (float)."""

    @property
    def avg_duration_ms(self) -> float | None:
        """Mean duration of the task's trials in milliseconds (float), or None when none has one."""

    @property
    def status(self) -> str:
        """"retained", "pruned_too_easy", "pruned_too_hard" or "pruned_insufficient_trials"."""

@final
class PruneSuiteResult:
    """The result of `prune_suite`: which tasks to keep, and what pruning saves.

    Every read gives new copies; `to_dict` gives the summary document. It cannot be
    constructed (TypeError) and its attributes are read-only.
    """

    @property
    def original_task_count(self) -> int:
        """Tasks found (int)."""

    @property
    def retained_task_count(self) -> int:
        """Tasks retained (int)."""

    @property
    def pruned_task_count(self) -> int:
        """Tasks pruned (int)."""

    @property
    def pruned_too_easy_count(self) -> int:
        """Tasks pruned as too easy (int)."""

    @property
    def pruned_too_hard_count(self) -> int:
        """Tasks pruned as too hard (int)."""

    @property
    def pruned_insufficient_trials_count(self) -> int:
        """Tasks pruned for having too few trials (int)."""

    @property
    def original_trial_count(self) -> int:
        """Trials given (int)."""

    @property
    def retained_trial_count(self) -> int:
        """Trials of the retained tasks (int)."""

    @property
    def pruned_trial_count(self) -> int:
        """Trials of the pruned tasks (int)."""

    @property
    def estimated_cost_reduction_percent(self) -> float:
        """Share of the total trial cost that pruning removes, in percent (float)."""

    @property
    def original_avg_entropy(self) -> float:
        """Mean entropy over all tasks, in bits (float)."""

    @property
    def retained_avg_entropy(self) -> float:
        """Mean entropy over the retained tasks, in bits (float)."""

    @property
    def tasks(self) -> list[TaskSignalMetrics]:
        """One row per task, pruned ones included, in order of first appearance (list of
        TaskSignalMetrics).
        """

    @property
    def retained_trials(self) -> list[EvalTrial]:
        """Copies of the trials of the retained tasks (list of EvalTrial)."""

    def to_dict(self) -> dict[str, Any]:
        """The summary document as a new dict: {"summary": {...}, "tasks": []}.

        The summary holds the nine counts (int), "estimatedCostReductionPercent" (percent, 1
        decimal) and the average entropies in bits (3 decimals). The task rows are read through
        `tasks`.
        """


class KorvexWarning(UserWarning):
    """Issued by `load_trials` and `parse_eval_data` where a reader takes a default for data it
    could not find or read (no cost column, a passed value it does not recognise, a cost that
    is not a number, ...) or reads a file once that the paths name twice. The trials are
    returned all the same; the command line prints the same texts on standard error.
    A subclass of UserWarning: `warnings.simplefilter("ignore", korvex.KorvexWarning)`
    silences them, "error" turns them into exceptions.
    """


def compare_paired(
    candidate_trials: Iterable[_Trial],
    baseline_trials: Iterable[_Trial],
    accuracy_margin: float | None = None,
    cost_margin: float | None = None,
    min_paired_tasks: int | None = None,
    confidence: float | None = None,
    bootstrap_samples: int | None = None,
    seed: int | None = None,
) -> PairedComparisonResult:
    """Compares a candidate configuration against a baseline on paired tasks.

    `candidate_trials` and `baseline_trials` are iterables of EvalTrial objects or trial
    dicts, paired by `task_id`. Each option may be None for its default: `accuracy_margin`
    (0.02, a fraction of success rate, at most 1) and `cost_margin` (0.1, a fraction of cost
    per success) are how much worse still counts as non-inferior; `min_paired_tasks` (20) are
    needed for a verdict; `confidence` (0.95, strictly between 0 and 1) of the bootstrap
    intervals; `bootstrap_samples` (2000); `seed` (1337, from 0 to 2**32 - 1): equal inputs
    and seed give equal results.
    Returns a new PairedComparisonResult.

    Raises ValueError when either run has no trial with a task id or an item of the trials is
    neither an EvalTrial nor a trial dict, and in the command line's words ("argument 'name':
    ...") for an option out of its range (a NaN or infinite `cost_margin` included); TypeError
    ("argument 'name': ...") for an option of the wrong type, and OverflowError for a count or
    seed out of range.
    """


def compute_step_analysis(
    trials: Iterable[_Trial],
    options: ParetoAnalysisOptions | None = None,
) -> StepAnalysisResult:
    """Computes multi-model step-level Pareto frontiers, failure attribution, and compound routing.

    `trials` is an iterable of EvalTrial objects or trial dicts; only trials with `steps` take
    part. `options` is a ParetoAnalysisOptions or None (it is only read). Returns a new
    StepAnalysisResult; without steps it has no step frontiers and no compound routing.

    Raises TypeError ("argument 'options': ...") for `options` of another type, ValueError
    "Expected EvalTrial instance or trial dict" for an item of `trials` of another kind, and
    RuntimeError "Already borrowed" when `options` is in use by another call.
    """


def calculate_inference_cost_usd(
    usage: TokenUsage,
    pricing: ModelPricingDefinition,
    is_batch: bool = False,
    deduplicate_reasoning_tokens: bool = False,
) -> float:
    """Inference cost in USD with prompt-cache read/write rates, batch discounts and reasoning tokens.

    Prices `usage` (a TokenUsage) with `pricing` (a ModelPricingDefinition; a ModelRate is
    refused) per token: the per-million prices divided by 1,000,000. Cached and cache-write
    tokens are taken out of the prompt tokens and priced at their own rates. With
    `deduplicate_reasoning_tokens` the reasoning tokens are taken out of the completion
    tokens; with `is_batch` the batch discount multiplier applies. Returns the cost in USD
    (float), rounded to 6 decimals.

    Raises TypeError ("argument 'name': ...") for an argument of the wrong type; a flag must
    be a bool.
    """


def load_pricing_catalog(path: str | None = None) -> list[ModelRate]:
    """Loads the effective pricing catalog, merging custom rates from a JSON file, $KORVEX_PRICING_FILE,
    or ./korvex.pricing.json with the built-in catalog.

    `path` (a str, not a path object) names the custom rates file; without it the file named
    by $KORVEX_PRICING_FILE, else ./korvex.pricing.json when it exists. Returns a new list of
    ModelRate: the custom rates in file order, then the built-in rates they do not override. A
    missing or invalid custom file is not an error: a warning goes to standard error and the
    built-in catalog is used.

    Raises TypeError ("argument 'path': ...") when `path` is neither None nor a str.
    """


def reprice_trials(
    trials: Iterable[_Trial],
    catalog: Sequence[ModelRate] | None = None,
    as_of: str | datetime.date | None = None,
) -> list[EvalTrial]:
    """Recomputes each trial's cost from its token counts using the pricing catalog (or ./korvex.pricing.json).

    `trials` is an iterable of EvalTrial objects or trial dicts. `catalog` is a sequence
    of ModelRate (an empty one prices nothing); None loads the catalog as
    `load_pricing_catalog()` does. `as_of` (a "YYYY-MM-DD" str, optionally with a time as on
    the command line, or a datetime.date) picks among rates by their
    effective dates; without it a trial's metadata date ("createdAt", "timestamp",
    "date") or today is used; a metadata date that is no YYYY-MM-DD date is priced as of
    today, with a KorvexWarning. Returns new EvalTrial objects in input order, costs in USD;
    trials without a rate or without prompt and completion token counts keep their cost.
    The trials given are not changed.

    Raises TypeError ("argument 'name': ...") for a `catalog` or `as_of` of the wrong type,
    ValueError "Expected EvalTrial instance or trial dict" for an item of `trials` of
    another kind, and ValueError in the command line's words ("argument 'as_of': ...") for
    an `as_of` that is not a YYYY-MM-DD date.
    """


def shannon_entropy_bits(p: float) -> float:
    """Computes binary Shannon information entropy in bits for Bernoulli parameter p.

    `p` is a probability from 0 to 1, such as a pass rate. Returns a float from 0 to 1: 1.0 at
    0.5, 0.0 at 0, 1 and anything outside the open interval (NaN included).

    Raises TypeError ("argument 'p': ...") when `p` is not a real number.
    """


def prune_suite(
    trials: Iterable[_Trial],
    min_pass_rate: float = 0.3,
    max_pass_rate: float = 0.7,
    by_entropy: bool = True,
    min_trials_per_task: int = 1,
) -> PruneSuiteResult:
    """Prune low-signal tasks from evaluation suites and order remaining tasks by Shannon entropy.

    `trials` is an iterable of EvalTrial objects or trial dicts, grouped into tasks by task id
    (else trial id). A task with fewer than `min_trials_per_task` trials is pruned as
    insufficient; one whose pass rate (from 0 to 1) is below `min_pass_rate` as too hard,
    above `max_pass_rate` as too easy; the rest are retained. With `by_entropy` the retained
    trials come by descending entropy of their task's pass rate. Returns a new
    PruneSuiteResult.

    Raises TypeError ("argument 'name': ...") for an argument of the wrong type
    (`by_entropy` must be a bool, `min_trials_per_task` an int), OverflowError for a
    negative `min_trials_per_task`, ValueError
    "Expected EvalTrial instance or trial dict" for an item of `trials` of another kind, and
    ValueError in the command line's words for a pass rate above 1 or a `min_pass_rate` above
    `max_pass_rate`, which would retain no task.
    """


def parse_eval_data(content: str, format: str = "auto") -> list[EvalTrial]:
    """Parses an evaluation export (Promptfoo, LangSmith, Braintrust, DeepEval, CSV or native JSON).

    `content` is the export's text (a str). `format` is one of "auto" (detect),
    "promptfoo", "langsmith", "braintrust", "deepeval", "csv", "korvex",
    "opentelemetry" (or "otel"). Returns a new list of EvalTrial, possibly empty.

    Raises TypeError ("argument 'name': ...") when `content` or `format` is not a str, and
    ValueError for an unknown format, a text the reader cannot read, or a trial whose cost or
    token count is NaN or infinite ("trial 3: costUsd is Infinity; ...").
    Issues a KorvexWarning where the reader takes a default for data it cannot find or read.
    """


def load_trials(
    paths: str | PathLike[str] | Iterable[str | PathLike[str]],
    format: str = "auto",
) -> list[EvalTrial]:
    """Reads and parses evaluation results from one or more files, directories, or wildcard patterns.

    `paths` is a str or path-like object, or an iterable of them; a directory gives its .json,
    .jsonl and .csv files, a pattern with * or ? its matching files. `format` is as for
    `parse_eval_data`. Returns one new list of EvalTrial, the files' trials in order.

    Raises FileNotFoundError when a path does not exist, a pattern matches nothing or a file
    cannot be read, ValueError for an unknown format, a directory without evaluation files,
    unusable `paths` (bytes among them), a file that is not UTF-8 text (UTF-16, an archive, a
    binary file), an empty file, a file the reader cannot read or one holding a cost or token
    count that is NaN or infinite ("{path}: trial 3: costUsd is Infinity; ..."), OSError when a
    file changed while it was read (it was truncated or rewritten), and TypeError ("argument
    'format': ...") when `format` is not a str. Issues a KorvexWarning,
    "{path}: {warning}", where a reader takes a default for data it cannot find or read, and
    one for a file that the paths reach twice, which is read once.
    """


def run_cli(argv: Sequence[str] | None = None) -> int:
    """Runs the `korvex` command line with `argv` (defaults to sys.argv) and returns its exit code.

    `argv` is a sequence of str whose first item stands for the program name. The command
    writes straight to file descriptors 1 and 2, not through sys.stdout and sys.stderr. Exit
    codes: 0 success, 1 failure or failed gate, 2 usage error, 3 stopped early by `watch`. A
    failing command raises nothing.

    Ctrl-C (SIGINT) ends the command within a moment, cleanly, and raises KeyboardInterrupt;
    SIGTERM and SIGHUP end it the same way, then get the action the host process set for them.

    Raises TypeError ("argument 'argv': ...") when `argv` is a str, not a sequence, or holds
    an item that is not a str.
    """


def main() -> int:
    """Console-script entry point (`korvex` installed by the wheel).

    Runs the command line with sys.argv and returns its exit code (int); it does not exit.
    SIGINT, SIGTERM and SIGHUP end the command within a moment and give 128 + the signal's
    number (130 for Ctrl-C), without a traceback.
    """
