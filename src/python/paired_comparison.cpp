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

// Argument indices used below follow this order: 0 and 1 are the two runs, 2 to 7 are the options
// in the order listed.
constexpr auto kSignature =
    make_signature("compare_paired()", 2, "candidate_trials", "baseline_trials", "accuracy_margin",
                   "cost_margin", "min_paired_tasks", "confidence", "bootstrap_samples", "seed");

// The seed of the resampling generator: an integer from 0 to 2^32 - 1. Out-of-range values raise
// OverflowError without the parameter's name, as the interpreter's own range errors do.
template <std::size_t N>
bool seed_argument(const Arguments<N>& arguments, std::size_t index, std::uint32_t& seed) {
  // Read as a signed 64-bit count, so that the range check below can see negative values before
  // narrowing.
  std::optional<std::int64_t> value;
  if (!arguments.template get<Optional<Count>>(index, value)) return false;
  // An absent or None seed leaves the seed the options already hold.
  if (!value) return true;
  if (*value < 0) {
    PyErr_SetString(PyExc_OverflowError, "number too small to fit in target type");
    return false;
  }
  // For example, 4294967295 is kept and 4294967296 raises. Because of both checks, the cast below
  // is exact.
  if (*value > std::numeric_limits<std::uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "number too large to fit in target type");
    return false;
  }
  seed = static_cast<std::uint32_t>(*value);
  return true;
}

// Writes `field` only when the argument is present and not None, so every omitted option keeps the
// default from PairedComparisonOptions. Kind checks the Python value and supplies value_type.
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
  // The && chain stops at the first failing conversion. Errors are therefore reported in parameter
  // order, and the seed is checked last.
  const bool converted =
      optional_option<double, RateNumber>(arguments, 2, options.accuracy_margin) &&
      optional_option<double, FiniteNumber>(arguments, 3, options.cost_margin) &&
      optional_option<std::uint64_t, UnsignedCount>(arguments, 4, options.min_paired_tasks) &&
      optional_option<double, ProbabilityNumber>(arguments, 5, options.confidence) &&
      optional_option<std::uint64_t, UnsignedCount>(arguments, 6, options.bootstrap_samples) &&
      seed_argument(arguments, 7, options.seed);
  if (!converted) return nullptr;
  std::vector<EvalTrial> candidate;
  std::vector<EvalTrial> baseline;
  // The candidate run is converted first, so when both runs are bad the candidate's error is the
  // one raised.
  if (!extract_trial_records(arguments[0], candidate) ||
      !extract_trial_records(arguments[1], baseline)) {
    return nullptr;
  }
  // This yields either a comparison or an error message, and the message becomes the ValueError
  // raised below.
  auto result = run_paired_comparison(candidate, baseline, options);
  // Destroys the trial copies as soon as the comparison has used them, before the Python result
  // object is allocated.
  candidate.clear();
  baseline.clear();
  if (!result) {
    raise_message(PyExc_ValueError, result.error());
    return nullptr;
  }
  // Moves the core result into a new PairedComparisonResult instance. Its attributes are then read
  // from that stored value.
  return new_instance(std::move(*result));
}

constexpr const char* kComparePairedDoc =
    "Compares a candidate configuration against a baseline on paired tasks.\n"
    "\n"
    "`candidate_trials` and `baseline_trials` are iterables of EvalTrial objects or trial\n"
    "dicts, paired by `task_id`. Each option may be None for its default: `accuracy_margin`\n"
    "(0.02, a fraction of success rate, at most 1) and `cost_margin` (0.1, a fraction of cost\n"
    "per success) are how much worse still counts as non-inferior; `min_paired_tasks` (20) are\n"
    "needed for a verdict; `confidence` (0.95, strictly between 0 and 1) of the bootstrap\n"
    "intervals; `bootstrap_samples` (2000); `seed` (1337, from 0 to 2**32 - 1): equal inputs\n"
    "and seed give equal results.\n"
    "Returns a new PairedComparisonResult.\n"
    "\n"
    "Raises ValueError when either run has no trial with a task id or an item of the trials is\n"
    "neither an EvalTrial nor a trial dict, and in the command line's words (\"argument 'name':\n"
    "...\") for an option out of its range (a NaN or infinite `cost_margin` included); TypeError\n"
    "(\"argument 'name': ...\") for an option of the wrong type, and OverflowError for a count or\n"
    "seed out of range.";

// Runs during static initialisation, when the extension's shared library loads. The flag exists
// only to give the call a place to run. The module's table, not this file, decides where the
// function lands in the module and in `__all__`.
[[maybe_unused]] const bool function_registered = register_function(with_arguments<&compare_paired>(
    "compare_paired",
    "(candidate_trials, baseline_trials, accuracy_margin=None, cost_margin=None, "
    "min_paired_tasks=None, confidence=None, bootstrap_samples=None, seed=None)",
    kComparePairedDoc));

// ---- Classes ----------------------------------------------------------------------------------

PyObject* interval_repr(PyObject* self) {
  // A read borrow of the stored Interval; a failed borrow ends the call with null.
  SharedBorrow<Interval> interval(self);
  if (!interval) return nullptr;
  // Asks fixed_text for four digits on each of the three values.
  return Text::to_python("Interval(estimate=" + fixed_text(interval->estimate, 4) +
                         ", lower=" + fixed_text(interval->lower, 4) +
                         ", upper=" + fixed_text(interval->upper, 4) + ")");
}

PyObject* arm_repr(PyObject* self) {
  SharedBorrow<ArmSummary> arm(self);
  if (!arm) return nullptr;
  // Shows only these three figures, each with four digits requested.
  return Text::to_python("ArmSummary(success_rate=" + fixed_text(arm->success_rate, 4) +
                         ", cost_per_success_usd=" + fixed_text(arm->cost_per_success_usd, 4) +
                         ", avg_cost_per_task_usd=" + fixed_text(arm->avg_cost_per_task_usd, 4) +
                         ")");
}

PyObject* result_repr(PyObject* self) {
  SharedBorrow<PairedComparisonResult> result(self);
  if (!result) return nullptr;
  // Shows only the point estimates, not the bounds: four digits for the accuracy delta and two for
  // the cost ratio. The verdict appears as its enum text.
  return Text::to_python(
      "PairedComparisonResult(paired_tasks=" + integer_text(result->paired_tasks) +
      ", verdict=" + std::string(to_text(result->verdict)) +
      ", accuracy_delta=" + fixed_text(result->accuracy_delta.estimate, 4) +
      ", cost_ratio=" + fixed_text(result->cost_per_success_ratio.estimate, 2) + ")");
}

constexpr const char* kIntervalDoc =
    "An uncertainty interval (estimate, lower, upper) from bootstrapping.\n"
    "\n"
    "Found in `PairedComparisonResult.accuracy_delta` and `cost_per_success_ratio`. It cannot\n"
    "be constructed (TypeError) and its attributes are read-only.";

// No constructor is given, and every attribute is read_only with Number, matching the documented
// TypeError on construction and the read-only attributes.
[[maybe_unused]] const bool interval_registered = register_class(
    ClassBuilder<Interval>("Interval", kIntervalDoc)
        .repr<&interval_repr>()
        .read_only<Number, &Interval::estimate>("estimate", "The point estimate (float).")
        .read_only<Number, &Interval::lower>("lower",
                                             "Lower bound of the bootstrap interval (float).")
        .read_only<Number, &Interval::upper>("upper",
                                             "Upper bound of the bootstrap interval (float)."));

constexpr const char* kArmSummaryDoc =
    "Success rate and cost summary for one evaluation arm on paired tasks.\n"
    "\n"
    "Found in `PairedComparisonResult.candidate` and `baseline`. It cannot be constructed\n"
    "(TypeError) and its attributes are read-only.";

[[maybe_unused]] const bool arm_registered =
    register_class(ClassBuilder<ArmSummary>("ArmSummary", kArmSummaryDoc)
                       .repr<&arm_repr>()
                       .read_only<Number, &ArmSummary::success_rate>(
                           "success_rate", "Success rate on the paired tasks, from 0 to 1 (float).")
                       .read_only<Number, &ArmSummary::cost_per_success_usd>(
                           "cost_per_success_usd", "Cost per successful task in USD (float).")
                       .read_only<Number, &ArmSummary::avg_cost_per_task_usd>(
                           "avg_cost_per_task_usd", "Average cost per task in USD (float)."));

using P = PairedComparisonResult;

constexpr const char* kPairedComparisonResultDoc =
    "Result of a paired candidate-vs-baseline comparison.\n"
    "\n"
    "Returned by `compare_paired`. Verdicts are \"BETTER\", \"NON_INFERIOR\", \"WORSE\" or\n"
    "\"INCONCLUSIVE\". Every read gives new copies. It cannot be constructed (TypeError) and\n"
    "its attributes are read-only.";

// The nested ArmSummary and Interval fields use InstanceCopy, so each read builds a new instance
// from the stored value. The three verdicts are exposed as text through EnumText, and the reasons
// as a list of str.
[[maybe_unused]] const bool result_registered = register_class(
    ClassBuilder<P>("PairedComparisonResult", kPairedComparisonResultDoc)
        .repr<&result_repr>()
        .read_only<UnsignedCount, &P::paired_tasks>("paired_tasks",
                                                    "Tasks present in both runs (int).")
        .read_only<UnsignedCount, &P::unpaired_candidate_tasks>(
            "unpaired_candidate_tasks", "Tasks found only in the candidate run (int).")
        .read_only<UnsignedCount, &P::unpaired_baseline_tasks>(
            "unpaired_baseline_tasks", "Tasks found only in the baseline run (int).")
        .read_only<UnsignedCount, &P::trials_without_task_id>(
            "trials_without_task_id", "Trials left out because they have no task id (int).")
        .read_only<InstanceCopy<ArmSummary>, &P::candidate>(
            "candidate", "Summary of the candidate on the paired tasks (ArmSummary).")
        .read_only<InstanceCopy<ArmSummary>, &P::baseline>(
            "baseline", "Summary of the baseline on the paired tasks (ArmSummary).")
        .read_only<InstanceCopy<Interval>, &P::accuracy_delta>(
            "accuracy_delta",
            "Interval of the candidate success rate minus the baseline's, as a fraction (0.05\n"
            "is five percentage points).")
        .read_only<InstanceCopy<Interval>, &P::cost_per_success_ratio>(
            "cost_per_success_ratio",
            "Interval of the candidate cost per success divided by the baseline's.")
        .read_only<EnumText<Verdict>, &P::accuracy_verdict>(
            "accuracy_verdict",
            "Verdict on the success rate: \"BETTER\", \"NON_INFERIOR\", \"WORSE\" or "
            "\"INCONCLUSIVE\".")
        .read_only<EnumText<Verdict>, &P::cost_verdict>(
            "cost_verdict",
            "Verdict on the cost per success: \"BETTER\", \"NON_INFERIOR\", \"WORSE\" or "
            "\"INCONCLUSIVE\".")
        .read_only<EnumText<Verdict>, &P::verdict>(
            "verdict",
            "Overall verdict: \"BETTER\", \"NON_INFERIOR\", \"WORSE\" or \"INCONCLUSIVE\".")
        .read_only<TextList, &P::reasons>(
            "reasons", "The reasons for the verdicts, for a person (list of str)."));

}  // namespace

}  // namespace korvex::python
