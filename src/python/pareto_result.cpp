// The `ParetoResult` class and the conversion of the core frontier analysis.

#include "python/pareto_result.h"

#include <string>
#include <vector>

#include "python/module_registry.h"
#include "python/pyref.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

using MetricsCopy = InstanceCopy<PyModelMetrics>;

// A copy of the already converted configuration at `index`, if any.
std::optional<PyModelMetrics> metrics_at(const std::vector<PyModelMetrics>& configurations,
                                         const std::optional<std::size_t>& index) {
  // An absent index stays absent. at() throws std::out_of_range rather than reading past the end
  // if the engine gives an index outside the configurations.
  if (!index) return std::nullopt;
  return configurations.at(*index);
}

// {"highest_accuracy_config": ..., "lowest_cost_config": ..., "maximum_yield_config": ...}, or
// an empty dict when nothing was evaluated.
PyObject* get_summary(PyObject* self) {
  // If the borrow fails, nullptr is returned and Python sees the getter raise.
  SharedBorrow<PyParetoResult> result(self);
  if (!result) return nullptr;
  PyRef summary(PyDict_New());
  // A failed PyDict_New gives nullptr through release, which reports the error. With nothing
  // evaluated, the dict stays empty even if the three optionals were somehow set.
  if (!summary || result->total_evaluated == 0) return summary.release();
  // The pointers aim into the borrowed result, so they stay valid only while result is held, which
  // spans the loop below.
  const std::pair<const char*, const std::optional<PyModelMetrics>*> entries[] = {
      {"highest_accuracy_config", &result->highest_accuracy},
      {"lowest_cost_config", &result->lowest_cost},
      {"maximum_yield_config", &result->maximum_yield},
  };
  for (const auto& [key, metrics] : entries) {
    // An absent configuration becomes None, and a present one becomes a new ModelMetrics copy.
    // PyDict_SetItemString does not take the reference, so PyRef drops it. On failure, the partly
    // filled dict is released by summary's PyRef.
    PyRef value(Optional<MetricsCopy>::to_python(*metrics));
    if (!value || PyDict_SetItemString(summary.get(), key, value.get()) < 0) return nullptr;
  }
  return summary.release();
}

// The sweet spot's config id is shown as it is stored, without quotes or escapes.
PyObject* pareto_result_repr(PyObject* self) {
  SharedBorrow<PyParetoResult> result(self);
  if (!result) return nullptr;
  // For example, 5 evaluated, 2 optimal and a sweet spot with id cfg-a give
  // "ParetoResult(total_evaluated=5, optimal_count=2, sweet_spot=cfg-a)". With no sweet spot, the
  // text ends "sweet_spot=None)".
  const std::string text =
      "ParetoResult(total_evaluated=" + std::to_string(result->total_evaluated) +
      ", optimal_count=" + std::to_string(result->optimal_count) +
      ", sweet_spot=" + (result->sweet_spot ? result->sweet_spot->config_id : std::string("None")) +
      ")";
  return Text::to_python(text);
}

using P = PyParetoResult;

constexpr const char* kParetoResultDoc =
    "The result of `ParetoOptimizer.compute`.\n"
    "\n"
    "Read-only; every read gives new copies, so changing a returned ModelMetrics changes\n"
    "nothing here. It cannot be constructed (TypeError).";

// No constructor is registered. Each read_only getter builds new Python objects from the stored
// copies on every read, so the stored record never changes after conversion.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyParetoResult>("ParetoResult", kParetoResultDoc)
        .repr<&pareto_result_repr>()
        .read_only<SequenceOf<MetricsCopy>, &P::frontier>(
            "frontier",
            "The Pareto-optimal configurations, by ascending success rate (list of ModelMetrics).")
        .read_only<SequenceOf<MetricsCopy>, &P::all_configurations>(
            "all_configurations",
            "Every configuration evaluated, in order of first appearance (list of ModelMetrics).")
        .read_only<Optional<MetricsCopy>, &P::sweet_spot>(
            "sweet_spot",
            "The cheapest frontier configuration per successful task that reaches the minimum\n"
            "success rate (ModelMetrics), or None.")
        .read_only<Optional<MetricsCopy>, &P::knee_point>(
            "knee_point",
            "The frontier configuration where the cost of more success rises the most\n"
            "(ModelMetrics), or None.")
        .read_only<SequenceOf<InstanceCopy<PyRecommendation>>, &P::recommendations>(
            "recommendations", "What to change, in order (list of Recommendation).")
        .read_only<UnsignedCount, &P::total_evaluated>("total_evaluated",
                                                       "Number of configurations evaluated (int).")
        .read_only<UnsignedCount, &P::optimal_count>(
            "optimal_count", "Number of configurations on the frontier (int).")
        .read_only<UnsignedCount, &P::dominated_count>(
            "dominated_count", "Number of configurations off the frontier (int).")
        .custom_read_only<&get_summary>(
            "summary",
            "{\"highest_accuracy_config\", \"lowest_cost_config\", \"maximum_yield_config\"}\n"
            "mapped to ModelMetrics (highest success rate, lowest average cost per trial,\n"
            "lowest cost per successful task); an empty dict when nothing was evaluated."));

}  // namespace

// The engine names configurations by index into its all_configurations. Converting that vector
// first lets every index-based field copy an already converted entry instead of converting again.
PyParetoResult to_py_pareto_result(const ParetoResult& result) {
  PyParetoResult value;
  value.all_configurations.reserve(result.all_configurations.size());
  for (const ModelMetrics& metrics : result.all_configurations) {
    value.all_configurations.push_back(to_py_model_metrics(metrics));
  }
  const std::vector<PyModelMetrics>& configurations = value.all_configurations;
  value.frontier.reserve(result.frontier.size());
  for (const std::size_t index : result.frontier) {
    // Frontier entries are separate copies of the matching all_configurations entries, kept in the
    // engine's frontier order. A bad index throws std::out_of_range from at().
    value.frontier.push_back(configurations.at(index));
  }
  value.sweet_spot = metrics_at(configurations, result.sweet_spot);
  value.knee_point = metrics_at(configurations, result.knee_point);
  value.highest_accuracy = metrics_at(configurations, result.highest_accuracy);
  value.lowest_cost = metrics_at(configurations, result.lowest_cost);
  value.maximum_yield = metrics_at(configurations, result.maximum_yield);
  value.recommendations.reserve(result.recommendations.size());
  for (const Recommendation& recommendation : result.recommendations) {
    value.recommendations.push_back(to_py_recommendation(recommendation));
  }
  // The three counts are taken from the engine as given, not recomputed from the vectors above.
  value.total_evaluated = result.total_evaluated;
  value.optimal_count = result.optimal_count;
  value.dominated_count = result.dominated_count;
  return value;
}

}  // namespace korvex::python
