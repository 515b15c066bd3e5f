"""Module initialisation and registration: what a user sees of the module, its classes and its
functions."""

import importlib
import inspect
import subprocess
import sys
import textwrap

import pytest

import korvex

# Every name of the module, in the fixed order of `__all__`.
FULL_ALL_NAMES = [
    "ParetoOptimizer", "EvalTrial", "TrialStep", "ModelMetrics", "Recommendation",
    "ParetoAnalysisOptions", "ParetoResult", "StepModelMetrics", "StepFrontierAnalysis",
    "CompoundRoutingRecommendation", "StepAnalysisResult", "TokenUsage", "ModelPricingDefinition",
    "ModelRate", "Interval", "ArmSummary", "PairedComparisonResult", "EarlyStopDecision",
    "EarlyStopMonitor", "TaskSignalMetrics", "PruneSuiteResult", "KorvexWarning",
    "compare_paired", "compute_step_analysis", "calculate_inference_cost_usd",
    "load_pricing_catalog", "reprice_trials", "shannon_entropy_bits", "prune_suite",
    "parse_eval_data", "load_trials", "run_cli", "main", "__version__",
]

# The names built so far: every class and function of the module is built, and must be there.
BUILT_NAMES = set(FULL_ALL_NAMES)

ALL_NAMES = [name for name in FULL_ALL_NAMES if name in BUILT_NAMES]

# class: (constructor text signature or None when it has no constructor, first paragraph of
# __doc__)
CLASSES = {
    "EvalTrial": (
        "(config_id, config_name, model, cost_usd, passed, provider=\"custom\", prompt_version=None, "
        "trial_id=None, error_category=None, error_message=None, duration_ms=None, "
        "prompt_tokens=None, completion_tokens=None, cached_tokens=None, "
        "cache_write_tokens=None, reasoning_tokens=None, metadata=None, task_id=None, "
        "steps=None)",
        "One evaluation of one configuration on one task.",
    ),
    "TrialStep": (
        "(step, model, cost_usd, provider=None, duration_ms=None, prompt_tokens=None, "
        "completion_tokens=None, passed=None)",
        "One step / LLM call within a multi-step or agentic evaluation trial.",
    ),
    "ModelMetrics": (None, "Aggregated metrics for one configuration."),
    "Recommendation": (
        None,
        "An optimization recommendation (SWEET_SPOT, ELIMINATE, DOWNGRADE, UPGRADE, "
        "SAMPLE_SIZE_WARNING).",
    ),
    "ParetoAnalysisOptions": (
        "(min_success_rate=0.8, max_cost_per_task_usd=None, max_p95_duration_ms=None, "
        "enable_3d_optimization=False, use_statistical_confidence=False, min_sample_size=None)",
        "Options for `ParetoOptimizer.compute`.",
    ),
    "ParetoResult": (None, "The result of `ParetoOptimizer.compute`."),
    "ParetoOptimizer": (
        "(trials=None)",
        "Computes the Pareto frontier of cost per successful task against success rate.",
    ),
    "StepModelMetrics": (None, "Metrics of one model at one step of multi-step trials."),
    "StepFrontierAnalysis": (
        None, "The models used at one step, their Pareto frontier and sweet spot."),
    "CompoundRoutingRecommendation": (
        None, "A proposed model per step, with its cost against running one model at every step."),
    "StepAnalysisResult": (
        None, "The result of `compute_step_analysis` and `ParetoOptimizer.analyze_steps`."),
    "TokenUsage": (
        "(prompt_tokens=0, completion_tokens=0, cached_prompt_tokens=None, "
        "cache_write_prompt_tokens=None, reasoning_tokens=None)",
        "Token counts of one LLM call: the first operand of `calculate_inference_cost_usd`.",
    ),
    "ModelPricingDefinition": (
        "(provider, model, prompt_usd_per_million, completion_usd_per_million, "
        "cached_prompt_usd_per_million=None, cache_write_prompt_usd_per_million=None, "
        "reasoning_usd_per_million=None, batch_discount_multiplier=None)",
        "Per-million-token prices of one model: the second operand of "
        "`calculate_inference_cost_usd`.",
    ),
    "ModelRate": (
        "(provider, model, prompt_usd_per_million, completion_usd_per_million, "
        "cached_prompt_usd_per_million=None, cache_write_prompt_usd_per_million=None, "
        "reasoning_usd_per_million=None, batch_discount_multiplier=None, "
        "context_window_tokens=128000.0, aliases=None, last_updated=\"2026-09-30\", "
        "effective_from=None, effective_until=None)",
        "One row of the pricing catalogue, as `load_pricing_catalog` returns and "
        "`reprice_trials` takes.",
    ),
    "Interval": (None, "An uncertainty interval (estimate, lower, upper) from bootstrapping."),
    "ArmSummary": (
        None, "Success rate and cost summary for one evaluation arm on paired tasks."),
    "PairedComparisonResult": (None, "Result of a paired candidate-vs-baseline comparison."),
    "EarlyStopDecision": (None, "Decision returned by EarlyStopMonitor after each trial or batch."),
    "EarlyStopMonitor": (
        "(reference_trials=None, baseline_config_id=None, candidate_config_id=None, alpha=None, "
        "min_paired_tasks=None, stop_when_better=False, total_tasks=None, "
        "min_success_rate=None, max_cost_per_success_usd=None, max_spend_usd=None)",
        "Watches candidate results arrive and determines if eval can stop early.",
    ),
    "TaskSignalMetrics": (None, "Pass rate, entropy and status of one task of a pruned suite."),
    "PruneSuiteResult": (
        None, "The result of `prune_suite`: which tasks to keep, and what pruning saves."),
}

# function: (text signature, first paragraph of __doc__)
FUNCTIONS = {
    "calculate_inference_cost_usd": (
        "(usage, pricing, is_batch=False, deduplicate_reasoning_tokens=False)",
        "Inference cost in USD with prompt-cache read/write rates, batch discounts and reasoning "
        "tokens.",
    ),
    "load_pricing_catalog": (
        "(path=None)",
        "Loads the effective pricing catalog, merging custom rates from a JSON file, "
        "$KORVEX_PRICING_FILE,\nor ./korvex.pricing.json with the built-in catalog.",
    ),
    "reprice_trials": (
        "(trials, catalog=None, as_of=None)",
        "Recomputes each trial's cost from its token counts using the pricing catalog (or "
        "./korvex.pricing.json).",
    ),
    "parse_eval_data": (
        '(content, format="auto")',
        "Parses an evaluation export (Promptfoo, LangSmith, Braintrust, DeepEval, CSV or native "
        "JSON).",
    ),
    "load_trials": (
        '(paths, format="auto")',
        "Reads and parses evaluation results from one or more files, directories, or wildcard "
        "patterns.",
    ),
    "compare_paired": (
        "(candidate_trials, baseline_trials, accuracy_margin=None, cost_margin=None, "
        "min_paired_tasks=None, confidence=None, bootstrap_samples=None, seed=None)",
        "Compares a candidate configuration against a baseline on paired tasks.",
    ),
    "compute_step_analysis": (
        "(trials, options=None)",
        "Computes multi-model step-level Pareto frontiers, failure attribution, and compound "
        "routing.",
    ),
    "shannon_entropy_bits": (
        "(p)", "Computes binary Shannon information entropy in bits for Bernoulli parameter p."),
    "prune_suite": (
        "(trials, min_pass_rate=0.30, max_pass_rate=0.70, by_entropy=True, min_trials_per_task=1)",
        "Prune low-signal tasks from evaluation suites and order remaining tasks by Shannon "
        "entropy.",
    ),
    "run_cli": (
        "(argv=None)",
        "Runs the `korvex` command line with `argv` (defaults to sys.argv) and returns its exit "
        "code.",
    ),
    "main": ("()", "Console-script entry point (`korvex` installed by the wheel)."),
}

CPYTHON_MODULE_ATTRIBUTES = {
    "__name__", "__doc__", "__file__", "__loader__", "__spec__", "__package__"}


def first_paragraph(doc):
    return doc.partition("\n\n")[0]


def built(names):
    return [name for name in ALL_NAMES if name in names]


def test_version_name_and_doc(capfd):
    assert type(korvex.__version__) is str and korvex.__version__ == "1.2642.0"
    assert korvex.run_cli(["korvex", "--version"]) == 0
    assert capfd.readouterr().out == f"korvex {korvex.__version__}\n"
    assert korvex.__name__ == "korvex"
    assert korvex.__doc__.startswith(
        "Cost per successful task for LLM applications, from evaluation exports.\n\n")


def test_all_lists_the_registered_names_in_the_fixed_order():
    assert type(korvex.__all__) is list
    assert all(type(name) is str for name in korvex.__all__)
    assert korvex.__all__ == ALL_NAMES
    assert korvex.__all__[-3:] == ["run_cli", "main", "__version__"]


def test_module_holds_only_its_own_names_and_cpythons():
    assert set(vars(korvex)) == CPYTHON_MODULE_ATTRIBUTES | set(korvex.__all__) | {"__all__"}


def test_star_import_binds_exactly_all():
    namespace = {}
    exec("from korvex import *", namespace)
    assert set(namespace) - {"__builtins__"} == set(korvex.__all__)


@pytest.mark.parametrize("name", built(CLASSES))
def test_class_object_surface(name):
    cls = getattr(korvex, name)
    signature, doc = CLASSES[name]
    assert isinstance(cls, type)
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("korvex", name, name)
    assert repr(cls) == f"<class 'korvex.{name}'>"
    assert first_paragraph(cls.__doc__) == doc
    assert cls.__text_signature__ == signature
    with pytest.raises(TypeError, match="is not an acceptable base type"):
        type("Derived", (cls,), {})


@pytest.mark.parametrize(
    "name", [name for name in built(CLASSES) if CLASSES[name][0] is None])
def test_class_without_constructor_refuses_every_call(name):
    cls = getattr(korvex, name)
    for args, kwargs in [((), {}), ((1, "x"), {}), ((), {"value": 1})]:
        with pytest.raises(TypeError) as raised:
            cls(*args, **kwargs)
        assert str(raised.value) == f"No constructor defined for {name}"


@pytest.mark.parametrize("name", built(FUNCTIONS))
def test_function_surface(name):
    function = getattr(korvex, name)
    signature, doc = FUNCTIONS[name]
    assert function.__name__ == name
    assert function.__module__ == "korvex"
    assert function.__self__ is korvex
    assert function.__text_signature__ == signature
    assert first_paragraph(function.__doc__) == doc


def test_signatures_show_the_real_defaults():
    callables = [getattr(korvex, name) for name in korvex.__all__ if name != "__version__"]
    callables += [member for cls in callables if isinstance(cls, type)
                  for member in vars(cls).values() if getattr(member, "__text_signature__", None)]
    defaults = {f"{c.__qualname__}({p.name})": p.default
                for c in callables if c.__text_signature__
                for p in inspect.signature(c).parameters.values()}
    assert [name for name, default in defaults.items() if default is Ellipsis] == []
    assert defaults["EvalTrial(provider)"] == "custom"
    assert defaults["ModelRate(last_updated)"] == "2026-09-30"


def test_repeated_import_returns_the_same_module(monkeypatch):
    monkeypatch.delitem(sys.modules, "korvex")
    again = importlib.import_module("korvex")
    assert again is korvex
    assert again.__version__ == "1.2642.0"
    assert again.run_cli is not None


def test_second_interpreter_is_refused_and_the_first_keeps_working(module_env):
    pytest.importorskip("_testcapi")
    child = textwrap.dedent("""
        import os, _testcapi, korvex
        read_end, write_end = os.pipe()
        _testcapi.run_in_subinterp(
            "import os\\n"
            "try:\\n"
            "    import korvex\\n"
            "    os.write(%d, b'imported')\\n"
            "except ImportError as error:\\n"
            "    os.write(%d, ('ImportError: ' + str(error)).encode())\\n" % (write_end, write_end))
        os.close(write_end)
        print(os.read(read_end, 4096).decode(), flush=True)
        print(korvex.__version__, korvex.run_cli(["x", "--version"]))
    """)
    result = subprocess.run([sys.executable, "-c", child], env=module_env, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    first_line, *rest = result.stdout.splitlines()
    assert first_line.startswith("ImportError: ")
    assert "subinterpreters" in first_line
    assert rest == ["korvex 1.2642.0", "1.2642.0 0"]
