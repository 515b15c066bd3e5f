// `compare_paired` and its read-only result classes `PairedComparisonResult`, `ArmSummary` and
// `Interval`: a candidate run judged against a baseline run on the tasks both ran.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/paired_comparison.h"
#include "python/arguments.h"
#include "python/enum_text.h"
#include "python/errors.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

constexpr auto kSignature =
    make_signature("compare_paired()", 2, "candidate_trials", "baseline_trials", "accuracy_margin",
                   "cost_margin", "min_paired_tasks", "confidence", "bootstrap_samples", "seed");

// The seed of the resampling generator: an integer from 0 to 2^32 - 1. Out-of-range values raise
// OverflowError without the parameter's name, as the interpreter's own range errors do.
template <std::size_t N>
bool seed_argument(const Arguments<N>& arguments, std::size_t index, std::uint32_t& seed) {
  std::optional<std::int64_t> value;
  if (!arguments.template get<Optional<Count>>(index, value)) return false;
  if (!value) return true;
  if (*value < 0) {
    PyErr_SetString(PyExc_OverflowError, "number too small to fit in target type");
    return false;
  }
  if (*value > std::numeric_limits<std::uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "number too large to fit in target type");
    return false;
  }
  seed = static_cast<std::uint32_t>(*value);
  return true;
}

template <class T, class Kind, std::size_t N>
bool optional_option(const Arguments<N>& arguments, std::size_t index, T& field) {
  std::optional<typename Kind::value_type> value;
  if (!arguments.template get<Optional<Kind>>(index, value)) return false;
  if (value) field = *value;
  return true;
}

// The options first, then the two runs: a bad option is reported even when the trials are bad
// too.
PyObject* compare_paired(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PairedComparisonOptions options;
  const bool converted =
      optional_option<double, Number>(arguments, 2, options.accuracy_margin) &&
      optional_option<double, Number>(arguments, 3, options.cost_margin) &&
      optional_option<std::uint64_t, UnsignedCount>(arguments, 4, options.min_paired_tasks) &&
      optional_option<double, Number>(arguments, 5, options.confidence) &&
      optional_option<std::uint64_t, UnsignedCount>(arguments, 6, options.bootstrap_samples) &&
      seed_argument(arguments, 7, options.seed);
  if (!converted) return nullptr;
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  if (!extract_trial_records(arguments[0], candidate) ||
      !extract_trial_records(arguments[1], baseline)) {
    return nullptr;
  }
  auto result = run_paired_comparison(candidate, baseline, options);
  candidate.clear();
  baseline.clear();
  if (!result) {
    raise_message(PyExc_ValueError, result.error());
    return nullptr;
  }
  return new_instance(std::move(*result));
}

[[maybe_unused]] const bool function_registered = register_function(with_arguments<&compare_paired>(
    "compare_paired",
    "(candidate_trials, baseline_trials, accuracy_margin=None, cost_margin=None, "
    "min_paired_tasks=None, confidence=None, bootstrap_samples=None, seed=None)",
    "Compares a candidate configuration against a baseline on paired tasks."));

// ---- Classes ----------------------------------------------------------------------------------

PyObject* interval_repr(PyObject* self) {
  SharedBorrow<Interval> interval(self);
  if (!interval) return nullptr;
  return Text::to_python("Interval(estimate=" + fixed_text(interval->estimate, 4) +
                         ", lower=" + fixed_text(interval->lower, 4) +
                         ", upper=" + fixed_text(interval->upper, 4) + ")");
}

PyObject* arm_repr(PyObject* self) {
  SharedBorrow<ArmSummary> arm(self);
  if (!arm) return nullptr;
  return Text::to_python("ArmSummary(success_rate=" + fixed_text(arm->success_rate, 4) +
                         ", cost_per_success_usd=" + fixed_text(arm->cost_per_success_usd, 4) +
                         ", avg_cost_per_task_usd=" + fixed_text(arm->avg_cost_per_task_usd, 4) +
                         ")");
}

PyObject* result_repr(PyObject* self) {
  SharedBorrow<PairedComparisonResult> result(self);
  if (!result) return nullptr;
  return Text::to_python(
      "PairedComparisonResult(paired_tasks=" + integer_text(result->paired_tasks) +
      ", verdict=" + std::string(to_text(result->verdict)) +
      ", accuracy_delta=" + fixed_text(result->accuracy_delta.estimate, 4) +
      ", cost_ratio=" + fixed_text(result->cost_per_success_ratio.estimate, 2) + ")");
}

[[maybe_unused]] const bool interval_registered = register_class(
    ClassBuilder<Interval>("Interval",
                           "An uncertainty interval (estimate, lower, upper) from bootstrapping.")
        .repr<&interval_repr>()
        .read_only<Number, &Interval::estimate>("estimate")
        .read_only<Number, &Interval::lower>("lower")
        .read_only<Number, &Interval::upper>("upper"));

[[maybe_unused]] const bool arm_registered = register_class(
    ClassBuilder<ArmSummary>(
        "ArmSummary", "Success rate and cost summary for one evaluation arm on paired tasks.")
        .repr<&arm_repr>()
        .read_only<Number, &ArmSummary::success_rate>("success_rate")
        .read_only<Number, &ArmSummary::cost_per_success_usd>("cost_per_success_usd")
        .read_only<Number, &ArmSummary::avg_cost_per_task_usd>("avg_cost_per_task_usd"));

using P = PairedComparisonResult;

[[maybe_unused]] const bool result_registered = register_class(
    ClassBuilder<P>("PairedComparisonResult",
                    "Result of a paired candidate-vs-baseline comparison.")
        .repr<&result_repr>()
        .read_only<UnsignedCount, &P::paired_tasks>("paired_tasks")
        .read_only<UnsignedCount, &P::unpaired_candidate_tasks>("unpaired_candidate_tasks")
        .read_only<UnsignedCount, &P::unpaired_baseline_tasks>("unpaired_baseline_tasks")
        .read_only<UnsignedCount, &P::trials_without_task_id>("trials_without_task_id")
        .read_only<InstanceCopy<ArmSummary>, &P::candidate>("candidate")
        .read_only<InstanceCopy<ArmSummary>, &P::baseline>("baseline")
        .read_only<InstanceCopy<Interval>, &P::accuracy_delta>("accuracy_delta")
        .read_only<InstanceCopy<Interval>, &P::cost_per_success_ratio>("cost_per_success_ratio")
        .read_only<EnumText<Verdict>, &P::accuracy_verdict>("accuracy_verdict")
        .read_only<EnumText<Verdict>, &P::cost_verdict>("cost_verdict")
        .read_only<EnumText<Verdict>, &P::verdict>("verdict")
        .read_only<TextList, &P::reasons>("reasons"));

}  // namespace

}  // namespace korvex::python
