// The `ParetoAnalysisOptions` class.

#include "python/pareto_options.h"

#include <utility>

#include "python/arguments.h"
#include "python/module_registry.h"
#include "python/value_kinds.h"

namespace korvex::python {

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

constexpr auto kSignature =
    make_signature("ParetoAnalysisOptions.__new__()", 0, "min_success_rate",
                   "max_cost_per_task_usd", "max_p95_duration_ms", "enable_3d_optimization",
                   "use_statistical_confidence", "min_sample_size");

PyObject* options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyParetoAnalysisOptions value;
  const bool converted = arguments.get<Number>(0, value.min_success_rate) &&
                         arguments.get<Optional<Number>>(1, value.max_cost_per_task_usd) &&
                         arguments.get<Optional<Number>>(2, value.max_p95_duration_ms) &&
                         arguments.get<Flag>(3, value.enable_3d_optimization) &&
                         arguments.get<Flag>(4, value.use_statistical_confidence) &&
                         arguments.get<Optional<UnsignedCount>>(5, value.min_sample_size);
  if (!converted) return nullptr;
  return new_instance(type, std::move(value));
}

using O = PyParetoAnalysisOptions;

[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyParetoAnalysisOptions>("ParetoAnalysisOptions",
                                          "Options for `ParetoOptimizer.compute`.")
        .constructor<&options_new>(
            "(min_success_rate=0.8, max_cost_per_task_usd=None, max_p95_duration_ms=None, "
            "enable_3d_optimization=False, use_statistical_confidence=False, "
            "min_sample_size=None)")
        .attribute<Number, &O::min_success_rate>("min_success_rate")
        .attribute<Optional<Number>, &O::max_cost_per_task_usd>("max_cost_per_task_usd")
        .attribute<Optional<Number>, &O::max_p95_duration_ms>("max_p95_duration_ms")
        .attribute<Flag, &O::enable_3d_optimization>("enable_3d_optimization")
        .attribute<Flag, &O::use_statistical_confidence>("use_statistical_confidence")
        .attribute<Optional<UnsignedCount>, &O::min_sample_size>("min_sample_size"));

}  // namespace

}  // namespace korvex::python
