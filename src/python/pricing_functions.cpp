// `calculate_inference_cost_usd`, `load_pricing_catalog` and `reprice_trials`: the cost formula,
// the merged catalogue and re-pricing, over the pricing classes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pricing/catalog.h"
#include "pricing/rate.h"
#include "pricing/repricing.h"
#include "python/arguments.h"
#include "python/eval_trial.h"
#include "python/module_registry.h"
#include "python/pricing_classes.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"
#include "records/console.h"

namespace korvex::python {

namespace {

constexpr auto kCostSignature =
    make_signature("calculate_inference_cost_usd()", 2, "usage", "pricing", "is_batch",
                   "deduplicate_reasoning_tokens");
constexpr auto kCatalogSignature = make_signature("load_pricing_catalog()", 0, "path");
constexpr auto kRepriceSignature =
    make_signature("reprice_trials()", 1, "trials", "catalog", "as_of");

PyObject* calculate_inference_cost_usd(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kCostSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyTokenUsage usage;
  ModelPricingDefinition pricing;
  bool is_batch = false;
  bool deduplicate_reasoning_tokens = false;
  const bool converted =
      arguments.get<TokenUsageCopy>(0, usage) && arguments.get<PricingDefinitionCopy>(1, pricing) &&
      arguments.get<Flag>(2, is_batch) && arguments.get<Flag>(3, deduplicate_reasoning_tokens);
  if (!converted) return nullptr;
  return Number::to_python(
      trial_cost_usd(core_token_usage(usage), pricing, is_batch, deduplicate_reasoning_tokens));
}

// The merged rates; their warnings are printed as the command line prints them.
std::vector<ModelRate> merged_rates(const std::optional<std::string>& path) {
  MergedRates merged = load_merged_rates(path);
  print_warning_lines(merged.warnings);
  return std::move(merged.rates);
}

PyObject* load_pricing_catalog(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kCatalogSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::optional<std::string> path;
  if (!arguments.get<Optional<Text>>(0, path)) return nullptr;
  return new_instance_list(merged_rates(path));
}

// An explicit catalogue, even an empty one, replaces the merged catalogue entirely.
PyObject* reprice_trials(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kRepriceSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::optional<std::vector<ModelRate>> catalog;
  std::optional<std::string> as_of;
  const bool converted = arguments.get<Optional<SequenceOf<ModelRateCopy>>>(1, catalog) &&
                         arguments.get<Optional<Text>>(2, as_of);
  if (!converted) return nullptr;
  std::vector<EvalTrial> trials;
  if (!extract_trial_records(arguments[0], trials)) return nullptr;
  const std::vector<ModelRate> rates = catalog ? std::move(*catalog) : merged_rates({});
  RepriceOutcome outcome = recompute_trial_costs(std::move(trials), rates, as_of);
  return new_eval_trial_list(to_py_eval_trial(std::move(outcome.trials)));
}

[[maybe_unused]] const bool cost_registered =
    register_function(with_arguments<&calculate_inference_cost_usd>(
        "calculate_inference_cost_usd",
        "(usage, pricing, is_batch=False, deduplicate_reasoning_tokens=False)",
        "Inference cost in USD with prompt-cache read/write rates, batch discounts and reasoning "
        "tokens."));

[[maybe_unused]] const bool catalog_registered =
    register_function(with_arguments<&load_pricing_catalog>(
        "load_pricing_catalog", "(path=None)",
        "Loads the effective pricing catalog, merging custom rates from a JSON file, "
        "$KORVEX_PRICING_FILE,\nor ./korvex.pricing.json with the built-in catalog."));

[[maybe_unused]] const bool reprice_registered = register_function(with_arguments<&reprice_trials>(
    "reprice_trials", "(trials, catalog=None, as_of=None)",
    "Recomputes each trial's cost from its token counts using the pricing catalog (or "
    "./korvex.pricing.json)."));

}  // namespace

}  // namespace korvex::python
