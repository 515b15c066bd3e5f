// The `ParetoAnalysisOptions` class.

#include "python/pareto_options.h"

#include <utility>

#include "python/arguments.h"
#include "python/module_registry.h"
#include "python/value_kinds.h"

namespace korvex::python {

// Copies the fields one by one into a default-constructed engine record. A field added to
// PyParetoAnalysisOptions but not copied here would silently keep the engine record's own default.
ParetoAnalysisOptions core_analysis_options(const PyParetoAnalysisOptions& options) {
  ParetoAnalysisOptions core;
  core.min_success_rate = options.min_success_rate;
  core.max_cost_per_task_usd = options.max_cost_per_task_usd;
  core.max_p95_duration_ms = options.max_p95_duration_ms;
  core.min_sample_size = options.min_sample_size;
  core.enable_3d_optimization = options.enable_3d_optimization;
  core.use_statistical_confidence = options.use_statistical_confidence;
  return core;
}

namespace {

// Positions in this list are the indices that options_new passes to get, so a name moved here must
// move there too. None of the six parameters is required, matching the defaults in the
// constructor's text signature.
constexpr auto kSignature =
    make_signature("ParetoAnalysisOptions.__new__()", 0, "min_success_rate",
                   "max_cost_per_task_usd", "max_p95_duration_ms", "enable_3d_optimization",
                   "use_statistical_confidence", "min_sample_size");

// The record starts from the member initializers of PyParetoAnalysisOptions, then each bound
// argument is converted into its field. A nullptr return reports to Python the error that match or
// get has just raised.
PyObject* options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyParetoAnalysisOptions value;
  // Each get uses the same kind as the field's attribute below, so the constructor and attribute
  // assignment accept and refuse the same values. The && chain stops at the first failed
  // conversion, and later arguments are then never examined.
  const bool converted = arguments.get<RateNumber>(0, value.min_success_rate) &&
                         arguments.get<Optional<AmountNumber>>(1, value.max_cost_per_task_usd) &&
                         arguments.get<Optional<Number>>(2, value.max_p95_duration_ms) &&
                         arguments.get<Flag>(3, value.enable_3d_optimization) &&
                         arguments.get<Flag>(4, value.use_statistical_confidence) &&
                         arguments.get<Optional<UnsignedCount>>(5, value.min_sample_size);
  if (!converted) return nullptr;
  // The finished record is moved into a new instance of the requested type.
  return new_instance(type, std::move(value));
}

using O = PyParetoAnalysisOptions;

constexpr const char* kParetoAnalysisOptionsDoc =
    "Options for `ParetoOptimizer.compute`.\n"
    "\n"
    "Also taken by `ParetoOptimizer.analyze_steps` and `compute_step_analysis`. Every field is\n"
    "a readable and writable attribute; `min_success_rate` and `max_cost_per_task_usd` are\n"
    "checked as `analyze --min-acc` and `--max-cost` check them.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a value of the wrong type (None for\n"
    "`min_success_rate`, an int for a flag), ValueError in the command line's words for a\n"
    "`min_success_rate` above 1 or a negative `max_cost_per_task_usd`, and OverflowError for a\n"
    "negative `min_sample_size`.";

// Storing register_class's result in a namespace-scope constant makes the registration run during
// static initialization. The bool itself is never read.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyParetoAnalysisOptions>("ParetoAnalysisOptions", kParetoAnalysisOptionsDoc)
        .constructor<&options_new>(
            "(min_success_rate=0.8, max_cost_per_task_usd=None, max_p95_duration_ms=None, "
            "enable_3d_optimization=False, use_statistical_confidence=False, "
            "min_sample_size=None)")
        .attribute<RateNumber, &O::min_success_rate>(
            "min_success_rate",
            "Success rate a configuration must reach to be the sweet spot, a fraction from 0 to\n"
            "1 (float; default 0.8).")
        .attribute<Optional<AmountNumber>, &O::max_cost_per_task_usd>(
            "max_cost_per_task_usd",
            "Ceiling in USD on cost per successful task: costlier configurations are set aside\n"
            "as dominated (float), or None.")
        .attribute<Optional<Number>, &O::max_p95_duration_ms>(
            "max_p95_duration_ms",
            "Latency limit in milliseconds: a slower configuration does not dominate a faster\n"
            "one (float), or None.")
        .attribute<Flag, &O::enable_3d_optimization>(
            "enable_3d_optimization",
            "Whether dominance also weighs the 95th-percentile duration (bool).")
        .attribute<Flag, &O::use_statistical_confidence>(
            "use_statistical_confidence",
            "Whether dominance compares the Wilson lower bounds instead of the success rates "
            "(bool).")
        .attribute<Optional<UnsignedCount>, &O::min_sample_size>(
            "min_sample_size",
            "Configurations with fewer trials are set aside as dominated (int), or None."));

}  // namespace

}  // namespace korvex::python
