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
#include "python/korvex_warning.h"
#include "python/module_registry.h"
#include "python/pricing_classes.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"
#include "system/console.h"

namespace korvex::python {

namespace {

// usage and pricing are required. The two flags may be omitted and then stay false.
constexpr auto kCostSignature =
    make_signature("calculate_inference_cost_usd()", 2, "usage", "pricing", "is_batch",
                   "deduplicate_reasoning_tokens");
constexpr auto kCatalogSignature = make_signature("load_pricing_catalog()", 0, "path");
// Only trials is required. catalog and as_of may be omitted or passed as None.
constexpr auto kRepriceSignature =
    make_signature("reprice_trials()", 1, "trials", "catalog", "as_of");

// TokenUsageCopy and PricingDefinitionCopy copy the records out of the instances given, so the
// caller's objects are never changed. Counts reach trial_cost_usd only after core_token_usage
// widens them to doubles.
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
  // Warnings are printed before the rates are returned. The rates are moved out of the merged
  // result rather than copied.
  MergedRates merged = load_merged_rates(path);
  print_warning_lines(merged.warnings);
  return std::move(merged.rates);
}

PyObject* load_pricing_catalog(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kCatalogSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::optional<std::string> path;
  if (!arguments.get<Optional<Text>>(0, path)) return nullptr;
  // An absent path is passed as an empty optional, leaving the choice of file to
  // load_merged_rates. The rates come back as a new list of ModelRate instances.
  return new_instance_list(merged_rates(path));
}

// An explicit catalogue, even an empty one, replaces the merged catalogue entirely.
PyObject* reprice_trials(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kRepriceSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::optional<std::vector<ModelRate>> catalog;
  std::optional<std::string> as_of;
  // catalog and as_of are converted before any trial is read, so a bad catalog or date raises
  // before trials is examined.
  const bool converted = arguments.get<Optional<SequenceOf<ModelRateCopy>>>(1, catalog) &&
                         arguments.get<Optional<DateText>>(2, as_of);
  if (!converted) return nullptr;
  std::vector<EvalTrial> trials;
  // arguments[0] is the raw trials object. extract_trial_records converts it into engine records,
  // which are separate from the caller's objects.
  if (!extract_trial_records(arguments[0], trials)) return nullptr;
  // The merged catalogue is loaded, and its warnings printed, only when catalog is None. An
  // explicit catalogue is moved in and no file is read.
  const std::vector<ModelRate> rates = catalog ? std::move(*catalog) : merged_rates({});
  RepriceOutcome outcome = recompute_trial_costs(std::move(trials), rates, as_of);
  // The warning is issued only when the outcome calls for one. If issue_warnings fails, the call
  // returns nullptr and the repriced trials are discarded.
  if (auto warning = undated_trials_warning(outcome, "as_of")) {
    if (!issue_warnings({std::move(*warning)})) return nullptr;
  }
  // The repriced records become new EvalTrial objects in the order recompute_trial_costs returns
  // them.
  return new_eval_trial_list(to_py_eval_trial(std::move(outcome.trials)));
}

constexpr const char* kCostDoc =
    "Inference cost in USD with prompt-cache read/write rates, batch discounts and reasoning "
    "tokens.\n"
    "\n"
    "Prices `usage` (a TokenUsage) with `pricing` (a ModelPricingDefinition; a ModelRate is\n"
    "refused) per token: the per-million prices divided by 1,000,000. Cached and cache-write\n"
    "tokens are taken out of the prompt tokens and priced at their own rates. With\n"
    "`deduplicate_reasoning_tokens` the reasoning tokens are taken out of the completion\n"
    "tokens; with `is_batch` the batch discount multiplier applies. Returns the cost in USD\n"
    "(float), rounded to 6 decimals.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for an argument of the wrong type; a flag must\n"
    "be a bool.";

constexpr const char* kCatalogDoc =
    "Loads the effective pricing catalog, merging custom rates from a JSON file, "
    "$KORVEX_PRICING_FILE,\n"
    "or ./korvex.pricing.json with the built-in catalog.\n"
    "\n"
    "`path` (a str, not a path object) names the custom rates file; without it the file named\n"
    "by $KORVEX_PRICING_FILE, else ./korvex.pricing.json when it exists. Returns a new list of\n"
    "ModelRate: the custom rates in file order, then the built-in rates they do not override. A\n"
    "missing or invalid custom file is not an error: a warning goes to standard error and the\n"
    "built-in catalog is used.\n"
    "\n"
    "Raises TypeError (\"argument 'path': ...\") when `path` is neither None nor a str.";

constexpr const char* kRepriceDoc =
    "Recomputes each trial's cost from its token counts using the pricing catalog (or "
    "./korvex.pricing.json).\n"
    "\n"
    "`trials` is an iterable of EvalTrial objects or trial dicts. `catalog` is a sequence\n"
    "of ModelRate (an empty one prices nothing); None loads the catalog as\n"
    "`load_pricing_catalog()` does. `as_of` (a \"YYYY-MM-DD\" str, optionally with a time as on\n"
    "the command line, or a datetime.date) picks among rates by their\n"
    "effective dates; without it a trial's metadata date (\"createdAt\", \"timestamp\",\n"
    "\"date\") or today is used; a metadata date that is no YYYY-MM-DD date is priced as of\n"
    "today, with a KorvexWarning. Returns new EvalTrial objects in input order, costs in USD;\n"
    "trials without a rate or without prompt and completion token counts keep their cost.\n"
    "The trials given are not changed.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a `catalog` or `as_of` of the wrong type,\n"
    "ValueError \"Expected EvalTrial instance or trial dict\" for an item of `trials` of\n"
    "another kind, and ValueError in the command line's words (\"argument 'as_of': ...\") for\n"
    "an `as_of` that is not a YYYY-MM-DD date.";

// Each function is registered during static initialization through a namespace-scope constant
// whose value is never read.
[[maybe_unused]] const bool cost_registered =
    register_function(with_arguments<&calculate_inference_cost_usd>(
        "calculate_inference_cost_usd",
        "(usage, pricing, is_batch=False, deduplicate_reasoning_tokens=False)", kCostDoc));

[[maybe_unused]] const bool catalog_registered = register_function(
    with_arguments<&load_pricing_catalog>("load_pricing_catalog", "(path=None)", kCatalogDoc));

[[maybe_unused]] const bool reprice_registered = register_function(with_arguments<&reprice_trials>(
    "reprice_trials", "(trials, catalog=None, as_of=None)", kRepriceDoc));

}  // namespace

}  // namespace korvex::python
