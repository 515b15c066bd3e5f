// `compute_step_analysis`, `ParetoOptimizer.analyze_steps` and their four read-only result
// classes: per-step frontiers of multi-step trials and the proposed per-step routing.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/step_analysis.h"
#include "python/arguments.h"
#include "python/enum_text.h"
#include "python/module_registry.h"
#include "python/pareto_optimizer.h"
#include "python/pareto_options.h"
#include "python/pyref.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

// Step name -> model. Kept in the engine's step order, so every read lists the keys alike.
using StepAssignments = std::vector<std::pair<std::string, std::string>>;

// The engine's options from an options instance, or with nothing set: then the engine's own
// minimum success rate applies, no limit and both switches off.
ParetoAnalysisOptions step_options(const PyParetoAnalysisOptions* options) {
  // The instance is read here while the caller still holds its exclusive borrow; callers reset
  // that borrow only after this copy is taken.
  return options != nullptr ? core_analysis_options(*options) : ParetoAnalysisOptions{};
}

using OptionsBorrow = std::optional<ExclusiveBorrow<PyParetoAnalysisOptions>>;

// The `options` argument: `None`, omitted, or a `ParetoAnalysisOptions` held for writing until the
// caller has copied it. False with the exception set.
template <std::size_t N>
bool borrow_options(const Arguments<N>& arguments, std::size_t index, OptionsBorrow& out) {
  // Null means `None` or omitted, which leaves `out` empty and counts as success.
  PyObject* given = arguments.unless_none(index);
  if (given == nullptr) return true;
  // An empty result means the argument was of another type or could not be borrowed, and the
  // exception is already set.
  OptionsBorrow borrowed = borrow_argument<PyParetoAnalysisOptions>(given, "options");
  if (!borrowed) return false;
  // Moving the borrow into `out` keeps it held after this function returns; the caller ends it
  // with `reset`.
  out.emplace(std::move(*borrowed));
  return true;
}

// ---- compute_step_analysis and ParetoOptimizer.analyze_steps ----------------------------------

constexpr auto kComputeSignature =
    make_signature("compute_step_analysis()", 1, "trials", "options");
constexpr auto kAnalyzeSignature = make_signature("ParetoOptimizer.analyze_steps()", 0, "options");

// Arguments are matched first, then `options` is borrowed, so a wrong options type is reported
// before any item of `trials` is read. The options are copied into core form and the borrow is
// dropped before the engine runs, so the options instance is held only for the copy.
PyObject* compute_step_analysis(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kComputeSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  OptionsBorrow options;
  if (!borrow_options(arguments, 1, options)) return nullptr;
  std::vector<EvalTrial> trials;
  if (!extract_trial_records(arguments[0], trials)) return nullptr;
  // `&**options` unwraps the optional and then the borrow to pass the instance's address; with no
  // options the engine's defaults apply.
  const ParetoAnalysisOptions core = step_options(options ? &**options : nullptr);
  options.reset();
  StepAnalysisResult result = build_step_analysis(trials, core);
  // The trial records are destroyed before the result instance is created; the result itself is
  // moved into new_instance.
  trials.clear();
  return new_instance(std::move(result));
}

// Follows the same path as compute_step_analysis, but takes its trials from the optimizer. The
// optimizer is borrowed shared before `options`, so a failed self borrow returns before the
// options argument is examined.
PyObject* analyze_steps(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kAnalyzeSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  SharedBorrow<PyParetoOptimizer> optimizer(self);
  if (!optimizer) return nullptr;
  OptionsBorrow options;
  if (!borrow_options(arguments, 0, options)) return nullptr;
  const ParetoAnalysisOptions core = step_options(options ? &**options : nullptr);
  options.reset();
  StepAnalysisResult result;
  // With no stored trials the engine is not called, and the default-constructed result is
  // returned.
  if (!optimizer->trials.empty()) {
    // The stored Python trials are converted into core records for this call only.
    const std::vector<EvalTrial> records = to_trial_records(optimizer->trials);
    result = build_step_analysis(records, core);
  }
  PyObject* instance = new_instance(std::move(result));
  // The optimizer borrow is given up only after the result instance has been built, so it spans
  // the conversion, the engine run and the instance creation.
  optimizer.release();
  return instance;
}

constexpr const char* kStepAnalysisDoc =
    "Computes multi-model step-level Pareto frontiers, failure attribution, and compound routing.\n"
    "\n"
    "`trials` is an iterable of EvalTrial objects or trial dicts; only trials with `steps` take\n"
    "part. `options` is a ParetoAnalysisOptions or None (it is only read). Returns a new\n"
    "StepAnalysisResult; without steps it has no step frontiers and no compound routing.\n"
    "\n"
    "Raises TypeError (\"argument 'options': ...\") for `options` of another type, ValueError\n"
    "\"Expected EvalTrial instance or trial dict\" for an item of `trials` of another kind, and\n"
    "RuntimeError \"Already borrowed\" when `options` is in use by another call.";

constexpr const char* kAnalyzeStepsDoc =
    "Computes multi-model step-level Pareto frontiers, failure attribution, and compound routing.\n"
    "\n"
    "Runs `compute_step_analysis` on the stored trials: `options` is a ParetoAnalysisOptions or\n"
    "None (it is only read). Returns a new StepAnalysisResult.\n"
    "\n"
    "Raises TypeError (\"argument 'options': ...\") for `options` of another type and\n"
    "RuntimeError \"Already borrowed\" when `options` is in use by another call.";

// These namespace-scope constants register the function and the method during static
// initialization; their values are never read.
[[maybe_unused]] const bool function_registered =
    register_function(with_arguments<&compute_step_analysis>(
        "compute_step_analysis", "(trials, options=None)", kStepAnalysisDoc));

// The method is attached to its class by the Python name ParetoOptimizer rather than through a C++
// type.
[[maybe_unused]] const bool method_registered = register_method(
    "ParetoOptimizer",
    with_arguments<&analyze_steps>("analyze_steps", "($self, options=None)", kAnalyzeStepsDoc));

// ---- Attributes and representations -----------------------------------------------------------

// Read-only: a new `dict` of the assignments on every read, in their stored order.
struct AssignmentMap {
  using value_type = StepAssignments;

  // Each key and value is held by a PyRef, since PyDict_SetItem adds its own references; on any
  // failure the early return releases the partial dict along with them. A repeated step name
  // overwrites the earlier entry, so [("plan","a"),("plan","b")] gives {"plan": "b"}.
  static PyObject* to_python(const value_type& assignments) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [step, model] : assignments) {
      PyRef key(Text::to_python(step));
      if (!key) return nullptr;
      PyRef value(Text::to_python(model));
      if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
  }
};

// steps_count is the number of step frontiers, so three frontiers read
// StepAnalysisResult(steps_count=3).
PyObject* result_repr(PyObject* self) {
  SharedBorrow<StepAnalysisResult> result(self);
  if (!result) return nullptr;
  return Text::to_python("StepAnalysisResult(steps_count=" +
                         integer_text(std::uint64_t{result->step_frontiers.size()}) + ")");
}

// The step name is inserted without quoting. sweet_spot is a position in `models`, written through
// the lambda when present.
PyObject* frontier_repr(PyObject* self) {
  SharedBorrow<StepFrontierAnalysis> frontier(self);
  if (!frontier) return nullptr;
  const auto position = [](std::uint64_t index) { return integer_text(index); };
  return Text::to_python(
      "StepFrontierAnalysis(step=" + frontier->step +
      ", models_evaluated=" + integer_text(std::uint64_t{frontier->models.size()}) +
      ", frontier_count=" + integer_text(std::uint64_t{frontier->frontier.size()}) +
      ", sweet_spot=" + optional_form(frontier->sweet_spot, position) + ")");
}

// success_rate is written with 4 decimals and the mean cost per call with 6. Step and model go in
// unquoted, and the status as the enum's text.
PyObject* metrics_repr(PyObject* self) {
  SharedBorrow<StepModelMetrics> metrics(self);
  if (!metrics) return nullptr;
  return Text::to_python("StepModelMetrics(step=" + metrics->step + ", model=" + metrics->model +
                         ", success_rate=" + fixed_text(metrics->success_rate, 4) +
                         ", avg_cost_usd=" + fixed_text(metrics->avg_cost_per_call_usd, 6) +
                         ", status=" + std::string(to_text(metrics->dominance_status)) + ")");
}

// Unlike the step and model names in the other representations, the bottleneck step is quoted. The
// saving goes through debug_number_text and the assignments through map_text.
PyObject* routing_repr(PyObject* self) {
  SharedBorrow<CompoundRoutingRecommendation> routing(self);
  if (!routing) return nullptr;
  return Text::to_python(
      "CompoundRoutingRecommendation(estimated_cost=" +
      fixed_text(routing->estimated_cost_per_task_usd, 6) +
      ", assignments=" + map_text(routing->step_assignments) +
      ", savings_pct=" + optional_form(routing->estimated_cost_savings_percent, debug_number_text) +
      ", bottleneck=" + optional_form(routing->bottleneck_step, quoted_text) + ")");
}

using M = StepModelMetrics;
using F = StepFrontierAnalysis;
using C = CompoundRoutingRecommendation;
using R = StepAnalysisResult;

constexpr const char* kStepModelMetricsDoc =
    "Metrics of one model at one step of multi-step trials.\n"
    "\n"
    "Found in `StepFrontierAnalysis.models`. It cannot be constructed (TypeError) and its\n"
    "attributes are read-only.";

constexpr const char* kStepFrontierAnalysisDoc =
    "The models used at one step, their Pareto frontier and sweet spot.\n"
    "\n"
    "Found in `StepAnalysisResult.step_frontiers`. It cannot be constructed (TypeError) and its\n"
    "attributes are read-only.";

constexpr const char* kCompoundRoutingRecommendationDoc =
    "A proposed model per step, with its cost against running one model at every step.\n"
    "\n"
    "Found in `StepAnalysisResult.compound_routing`. It cannot be constructed (TypeError) and\n"
    "its attributes are read-only.";

constexpr const char* kStepAnalysisResultDoc =
    "The result of `compute_step_analysis` and `ParetoOptimizer.analyze_steps`.\n"
    "\n"
    "Every read gives new copies. It cannot be constructed (TypeError) and its attributes are\n"
    "read-only.";

// Every attribute is read-only. Counts are exposed through UnsignedCount, and the dominance status
// as its text through EnumText.
[[maybe_unused]] const bool metrics_registered = register_class(
    ClassBuilder<M>("StepModelMetrics", kStepModelMetricsDoc)
        .repr<&metrics_repr>()
        .read_only<Text, &M::step>("step", "Name of the step (str).")
        .read_only<Text, &M::model>("model", "Model name (str).")
        .read_only<Optional<Text>, &M::provider>(
            "provider", "Provider of the model (str), or None when unknown.")
        .read_only<UnsignedCount, &M::total_calls>("total_calls",
                                                   "Calls of this model at this step (int).")
        .read_only<UnsignedCount, &M::passed_calls>("passed_calls",
                                                    "Calls whose `passed` is True (int).")
        .read_only<Flag, &M::has_accuracy>("has_accuracy",
                                           "Whether at least one call has a `passed` value (bool).")
        .read_only<Number, &M::success_rate>(
            "success_rate",
            "Passed calls divided by calls, from 0 to 1 (float); 1.0 when no call has a\n"
            "`passed` value.")
        .read_only<Number, &M::success_rate_wilson_lower>(
            "success_rate_wilson_lower",
            "Lower bound of the Wilson 95% interval of the success rate, from 0 to 1 (float);\n"
            "1.0 without `passed` values.")
        .read_only<Number, &M::total_cost_usd>("total_cost_usd",
                                               "Summed cost of the calls in USD (float).")
        .read_only<Number, &M::avg_cost_per_call_usd>("avg_cost_per_call_usd",
                                                      "Mean cost per call in USD (float).")
        .read_only<Number, &M::cost_per_successful_call_usd>(
            "cost_per_successful_call_usd", "Total cost divided by passed calls, in USD (float).")
        .read_only<Optional<Number>, &M::avg_duration_ms>(
            "avg_duration_ms",
            "Mean call duration in milliseconds (float), or None when no call has one.")
        .read_only<Optional<Number>, &M::p95_duration_ms>(
            "p95_duration_ms",
            "95th-percentile call duration in milliseconds (float), or None when no call has one.")
        .read_only<Number, &M::total_prompt_tokens>("total_prompt_tokens",
                                                    "Summed prompt tokens (float).")
        .read_only<Number, &M::total_completion_tokens>("total_completion_tokens",
                                                        "Summed completion tokens (float).")
        .read_only<Flag, &M::is_step_pareto_optimal>(
            "is_step_pareto_optimal",
            "Whether the model lies on the Pareto frontier of this step (bool).")
        .read_only<EnumText<DominanceStatus>, &M::dominance_status>(
            "dominance_status", "\"OPTIMAL\", \"DOMINATED\" or \"TIE\".")
        .read_only<Optional<TextList>, &M::dominated_by>(
            "dominated_by",
            "Models that dominate this one at this step (list of str), or None when none does."));

// `models` yields new StepModelMetrics copies on each read. `frontier` and `sweet_spot` are
// positions into that list: with models [A, B, C], a frontier of [0, 2] means A and C.
[[maybe_unused]] const bool frontier_registered = register_class(
    ClassBuilder<F>("StepFrontierAnalysis", kStepFrontierAnalysisDoc)
        .repr<&frontier_repr>()
        .read_only<Text, &F::step>("step", "Name of the step (str).")
        .read_only<SequenceOf<InstanceCopy<M>>, &F::models>(
            "models",
            "Metrics of every model used at this step, in order of first use (list of\n"
            "StepModelMetrics).")
        .read_only<SequenceOf<UnsignedCount>, &F::frontier>(
            "frontier",
            "Positions in `models` of the models on the Pareto frontier of this step (list of "
            "int).")
        .read_only<Optional<UnsignedCount>, &F::sweet_spot>(
            "sweet_spot",
            "Position in `models` of the cheapest frontier model that reaches the minimum\n"
            "success rate (int), or None.")
        .read_only<UnsignedCount, &F::step_failure_count>(
            "step_failure_count", "Failed calls at this step inside failed trials (int)."));

// step_assignments goes through AssignmentMap, so each read builds a new dict from the stored
// pairs.
[[maybe_unused]] const bool routing_registered = register_class(
    ClassBuilder<C>("CompoundRoutingRecommendation", kCompoundRoutingRecommendationDoc)
        .repr<&routing_repr>()
        .read_only<AssignmentMap, &C::step_assignments>(
            "step_assignments",
            "Step name to the model proposed for it (dict of str to str; key order unspecified).")
        .read_only<Number, &C::estimated_cost_per_task_usd>(
            "estimated_cost_per_task_usd",
            "Estimated cost of one task under the proposed routing, in USD (float).")
        .read_only<Optional<Text>, &C::monolithic_baseline_model>(
            "monolithic_baseline_model",
            "The single model the routing is compared with (str), or None.")
        .read_only<Optional<Number>, &C::monolithic_baseline_cost_usd>(
            "monolithic_baseline_cost_usd", "That model's cost per task in USD (float), or None.")
        .read_only<Optional<Number>, &C::estimated_cost_savings_percent>(
            "estimated_cost_savings_percent",
            "Saving of the routing against that model, in percent (float), or None.")
        .read_only<Optional<Text>, &C::bottleneck_step>(
            "bottleneck_step",
            "The step with the most failures (str), or None when no step failed."));

// compound_routing is an optional copy: None when the result holds none, otherwise a new
// CompoundRoutingRecommendation on every read.
[[maybe_unused]] const bool result_registered = register_class(
    ClassBuilder<R>("StepAnalysisResult", kStepAnalysisResultDoc)
        .repr<&result_repr>()
        .read_only<SequenceOf<InstanceCopy<F>>, &R::step_frontiers>(
            "step_frontiers",
            "One entry per step name, in order of first appearance (list of StepFrontierAnalysis).")
        .read_only<Optional<InstanceCopy<C>>, &R::compound_routing>(
            "compound_routing",
            "The proposed routing (CompoundRoutingRecommendation), or None without steps."));

}  // namespace

}  // namespace korvex::python
