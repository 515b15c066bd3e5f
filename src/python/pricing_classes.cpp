// The `TokenUsage`, `ModelPricingDefinition` and `ModelRate` classes.

#include "python/pricing_classes.h"

#include <string>
#include <utility>

#include "python/arguments.h"
#include "python/module_registry.h"
#include "python/pyref.h"
#include "python/text_forms.h"
#include "python/value_kinds.h"

namespace korvex::python {

TokenUsage core_token_usage(const PyTokenUsage& usage) {
  // Turns an optional int64 into an optional double. Absence is kept, so a count that was never
  // reported is not turned into 0.
  const auto widen = [](const std::optional<std::int64_t>& count) -> std::optional<double> {
    if (!count) return std::nullopt;
    return static_cast<double>(*count);
  };
  TokenUsage core;
  // Above 2^53 the conversion can round: 9007199254740993 becomes 9007199254740992.
  core.prompt_tokens = static_cast<double>(usage.prompt_tokens);
  core.completion_tokens = static_cast<double>(usage.completion_tokens);
  core.cached_prompt_tokens = widen(usage.cached_prompt_tokens);
  core.cache_write_prompt_tokens = widen(usage.cache_write_prompt_tokens);
  core.reasoning_tokens = widen(usage.reasoning_tokens);
  return core;
}

namespace {

// The date a rate carries when the caller gives none: a fixed text, not today's date.
constexpr const char* kDefaultLastUpdated = "2026-09-30";
constexpr double kDefaultContextWindowTokens = 128000.0;

// ---- TokenUsage -------------------------------------------------------------------------------

constexpr auto kTokenUsageSignature =
    make_signature("TokenUsage.__new__()", 0, "prompt_tokens", "completion_tokens",
                   "cached_prompt_tokens", "cache_write_prompt_tokens", "reasoning_tokens");

// The record starts with both required counts at 0 and the three optional counts absent, and the
// bound arguments are converted over it. Indices follow kTokenUsageSignature.
PyObject* token_usage_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kTokenUsageSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyTokenUsage value;
  // Count refuses floats and None. Optional<Count> also accepts None. A failed conversion stops
  // the chain and returns nullptr.
  const bool converted = arguments.get<Count>(0, value.prompt_tokens) &&
                         arguments.get<Count>(1, value.completion_tokens) &&
                         arguments.get<Optional<Count>>(2, value.cached_prompt_tokens) &&
                         arguments.get<Optional<Count>>(3, value.cache_write_prompt_tokens) &&
                         arguments.get<Optional<Count>>(4, value.reasoning_tokens);
  if (!converted) return nullptr;
  return new_instance(type, std::move(value));
}

using U = PyTokenUsage;

constexpr const char* kTokenUsageDoc =
    "Token counts of one LLM call: the first operand of `calculate_inference_cost_usd`.\n"
    "\n"
    "Every field is a readable and writable attribute. `prompt_tokens` and `completion_tokens`\n"
    "default to 0; the three optional counts default to None, which is not the same as 0 (None\n"
    "means the call did not report it).\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a count that is not an int (a float or\n"
    "None where not optional) and OverflowError for one outside the signed 64-bit range.";

// Each attribute uses the same kind as the matching constructor conversion, so assigning after
// construction obeys the same type and range rules.
[[maybe_unused]] const bool token_usage_registered = register_class(
    ClassBuilder<PyTokenUsage>("TokenUsage", kTokenUsageDoc)
        .constructor<&token_usage_new>(
            "(prompt_tokens=0, completion_tokens=0, cached_prompt_tokens=None, "
            "cache_write_prompt_tokens=None, reasoning_tokens=None)")
        .attribute<Count, &U::prompt_tokens>("prompt_tokens", "Prompt (input) tokens (int).")
        .attribute<Count, &U::completion_tokens>("completion_tokens",
                                                 "Completion (output) tokens (int).")
        .attribute<Optional<Count>, &U::cached_prompt_tokens>(
            "cached_prompt_tokens",
            "Prompt tokens read from the provider's prompt cache (int), or None.")
        .attribute<Optional<Count>, &U::cache_write_prompt_tokens>(
            "cache_write_prompt_tokens",
            "Prompt tokens written to the provider's prompt cache (int), or None.")
        .attribute<Optional<Count>, &U::reasoning_tokens>("reasoning_tokens",
                                                          "Reasoning tokens (int), or None."));

// ---- The price fields both price classes share ------------------------------------------------

// provider, model, the two required prices and the four optional ones: the first eight
// parameters of both constructors, in this order.
template <class Record, std::size_t N>
bool convert_prices(const Arguments<N>& arguments, Record& value) {
  // Both constructors depend on parameters 0 to 7 naming the same eight fields in this order.
  // rate_new reads its own parameters from index 8 onwards. The template keyword is required
  // because Arguments<N> is a dependent type.
  return arguments.template get<Text>(0, value.provider) &&
         arguments.template get<Text>(1, value.model) &&
         arguments.template get<Number>(2, value.prompt_usd_per_million) &&
         arguments.template get<Number>(3, value.completion_usd_per_million) &&
         arguments.template get<Optional<Number>>(4, value.cached_prompt_usd_per_million) &&
         arguments.template get<Optional<Number>>(5, value.cache_write_prompt_usd_per_million) &&
         arguments.template get<Optional<Number>>(6, value.reasoning_usd_per_million) &&
         arguments.template get<Optional<Number>>(7, value.batch_discount_multiplier);
}

// Returns the same builder by reference, so the ModelRate-only attributes can be chained on after
// these eight.
template <class Record>
ClassBuilder<Record>& add_price_attributes(ClassBuilder<Record>& builder) {
  return builder.template attribute<Text, &Record::provider>("provider", "Provider name (str).")
      .template attribute<Text, &Record::model>("model", "Model name (str).")
      .template attribute<Number, &Record::prompt_usd_per_million>(
          "prompt_usd_per_million", "Price of prompt tokens in USD per million (float).")
      .template attribute<Number, &Record::completion_usd_per_million>(
          "completion_usd_per_million", "Price of completion tokens in USD per million (float).")
      .template attribute<Optional<Number>, &Record::cached_prompt_usd_per_million>(
          "cached_prompt_usd_per_million",
          "Price of cached prompt tokens in USD per million (float), or None for 0.1 times\n"
          "the prompt price.")
      .template attribute<Optional<Number>, &Record::cache_write_prompt_usd_per_million>(
          "cache_write_prompt_usd_per_million",
          "Price of prompt tokens written to the cache in USD per million (float), or None\n"
          "for 1.25 times the prompt price.")
      .template attribute<Optional<Number>, &Record::reasoning_usd_per_million>(
          "reasoning_usd_per_million",
          "Price of reasoning tokens in USD per million (float), or None for the completion price.")
      .template attribute<Optional<Number>, &Record::batch_discount_multiplier>(
          "batch_discount_multiplier",
          "Factor applied to the whole cost of a batch call, such as 0.5 (float), or None for\n"
          "no discount.");
}

// ---- ModelPricingDefinition -------------------------------------------------------------------

constexpr auto kDefinitionSignature = make_signature(
    "ModelPricingDefinition.__new__()", 4, "provider", "model", "prompt_usd_per_million",
    "completion_usd_per_million", "cached_prompt_usd_per_million",
    "cache_write_prompt_usd_per_million", "reasoning_usd_per_million", "batch_discount_multiplier");

// The Python object holds the pricing module's own ModelPricingDefinition record, with no wrapper
// struct in between.
PyObject* definition_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kDefinitionSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  ModelPricingDefinition value;
  if (!convert_prices(arguments, value)) return nullptr;
  return new_instance(type, std::move(value));
}

constexpr const char* kDefinitionDoc =
    "Per-million-token prices of one model: the second operand of `calculate_inference_cost_usd`.\n"
    "\n"
    "Prices are in USD per million tokens. Unset optional prices fall back when costing: cached\n"
    "prompt tokens at 0.1 times, cache writes at 1.25 times the prompt price, reasoning tokens\n"
    "at the completion price. Every field is a readable and writable attribute.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a value of the wrong type (a price must be\n"
    "a number, a name a str).";

// The constructor is attached before the shared price attributes. The returned builder reference
// is then turned into the ClassDefinition that register_class takes.
ClassDefinition definition_class() {
  ClassBuilder<ModelPricingDefinition> builder("ModelPricingDefinition", kDefinitionDoc);
  builder.constructor<&definition_new>(
      "(provider, model, prompt_usd_per_million, completion_usd_per_million, "
      "cached_prompt_usd_per_million=None, cache_write_prompt_usd_per_million=None, "
      "reasoning_usd_per_million=None, batch_discount_multiplier=None)");
  return add_price_attributes(builder);
}

// Registered during static initialization, like every class in this file.
[[maybe_unused]] const bool definition_registered = register_class(definition_class());

// ---- ModelRate --------------------------------------------------------------------------------

constexpr auto kRateSignature = make_signature(
    "ModelRate.__new__()", 4, "provider", "model", "prompt_usd_per_million",
    "completion_usd_per_million", "cached_prompt_usd_per_million",
    "cache_write_prompt_usd_per_million", "reasoning_usd_per_million", "batch_discount_multiplier",
    "context_window_tokens", "aliases", "last_updated", "effective_from", "effective_until");

// Conversion runs in parameter order: shared prices, context window, aliases, then the three date
// texts. The first failure returns nullptr.
PyObject* rate_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kRateSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  ModelRate value;
  // Both defaults are set before conversion, so an omitted argument leaves them in place. They
  // must match the defaults written in rate_class's text signature.
  value.context_window_tokens = kDefaultContextWindowTokens;
  value.last_updated = kDefaultLastUpdated;
  // Index 8 is context_window_tokens, the first parameter after the eight shared price fields.
  if (!convert_prices(arguments, value) || !arguments.get<Number>(8, value.context_window_tokens)) {
    return nullptr;
  }
  // `None` stands for no aliases here, although the attribute refuses it.
  if (PyObject* aliases = arguments.unless_none(9)) {
    // The list is converted under the name "aliases", so a TypeError names that argument.
    if (!convert_named<TextList>(aliases, "aliases", value.aliases)) return nullptr;
  }
  // Indices 10 to 12 are last_updated, effective_from and effective_until. Only the last two
  // accept None.
  const bool converted = arguments.get<Text>(10, value.last_updated) &&
                         arguments.get<Optional<Text>>(11, value.effective_from) &&
                         arguments.get<Optional<Text>>(12, value.effective_until);
  if (!converted) return nullptr;
  return new_instance(type, std::move(value));
}

// Takes ownership of value, a new reference or nullptr from a failed conversion. PyRef releases it
// after PyDict_SetItemString, which does not take the reference. A nullptr value returns false
// with the conversion's exception already set.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  const PyRef held(value);
  return held && PyDict_SetItemString(dict, key, held.get()) == 0;
}

// An absent value adds no key and counts as success, so the && chain in rate_to_dict goes on.
bool set_optional_number(PyObject* dict, const char* key, const std::optional<double>& value) {
  return !value || set_item(dict, key, Number::to_python(*value));
}

bool set_optional_text(PyObject* dict, const char* key, const std::optional<std::string>& value) {
  return !value || set_item(dict, key, Text::to_python(*value));
}

// The rate under the keys of the catalogue's JSON form, in its order; absent optionals have no
// key at all.
PyObject* rate_to_dict(PyObject* self) {
  // Python dicts keep insertion order, so the order of the set_item calls is the key order the
  // caller sees. If any step fails, the chain stops and PyRef frees the partial dict.
  SharedBorrow<ModelRate> rate(self);
  if (!rate) return nullptr;
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  // The optional prices and dates use set_optional_* so an unset field has no key, rather than a
  // key mapped to None.
  const bool filled =
      set_item(d, "provider", Text::to_python(rate->provider)) &&
      set_item(d, "model", Text::to_python(rate->model)) &&
      set_item(d, "aliases", TextList::to_python(rate->aliases)) &&
      set_item(d, "promptUsdPerMillion", Number::to_python(rate->prompt_usd_per_million)) &&
      set_item(d, "completionUsdPerMillion", Number::to_python(rate->completion_usd_per_million)) &&
      set_optional_number(d, "cachedPromptUsdPerMillion", rate->cached_prompt_usd_per_million) &&
      set_optional_number(d, "cacheWritePromptUsdPerMillion",
                          rate->cache_write_prompt_usd_per_million) &&
      set_optional_number(d, "reasoningUsdPerMillion", rate->reasoning_usd_per_million) &&
      set_optional_number(d, "batchDiscountMultiplier", rate->batch_discount_multiplier) &&
      set_item(d, "contextWindowTokens", Number::to_python(rate->context_window_tokens)) &&
      set_item(d, "lastUpdated", Text::to_python(rate->last_updated)) &&
      set_optional_text(d, "effectiveFrom", rate->effective_from) &&
      set_optional_text(d, "effectiveUntil", rate->effective_until);
  if (!filled) return nullptr;
  return dict.release();
}

PyObject* rate_repr(PyObject* self) {
  SharedBorrow<ModelRate> rate(self);
  if (!rate) return nullptr;
  // Only the names and the two required prices are shown. The names go through quoted_text and the
  // prices through number_text.
  const std::string text =
      "ModelRate(model=" + quoted_text(rate->model) + ", provider=" + quoted_text(rate->provider) +
      ", prompt_usd_per_million=" + number_text(rate->prompt_usd_per_million) +
      ", completion_usd_per_million=" + number_text(rate->completion_usd_per_million) + ")";
  return Text::to_python(text);
}

constexpr const char* kRateDoc =
    "One row of the pricing catalogue, as `load_pricing_catalog` returns and `reprice_trials` "
    "takes.\n"
    "\n"
    "Prices are in USD per million tokens; dates are \"YYYY-MM-DD\" texts. Every field is a\n"
    "readable and writable attribute; `to_dict` gives the catalogue's JSON form.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a value of the wrong type (a price must be\n"
    "a number, `aliases` a sequence of str but not a str itself).";

constexpr const char* kRateToDictDoc =
    "The rate in the catalogue's JSON form, as a new dict.\n"
    "\n"
    "Keys are camelCase (\"provider\", \"model\", \"aliases\", \"promptUsdPerMillion\", ...) in\n"
    "catalogue order; unset optional fields are left out.";

ClassDefinition rate_class() {
  ClassBuilder<ModelRate> builder("ModelRate", kRateDoc);
  // The constructor, repr and to_dict are attached to the builder before the shared price
  // attributes and the five ModelRate-only attributes are chained on.
  builder
      .constructor<&rate_new>(
          "(provider, model, prompt_usd_per_million, completion_usd_per_million, "
          "cached_prompt_usd_per_million=None, cache_write_prompt_usd_per_million=None, "
          "reasoning_usd_per_million=None, batch_discount_multiplier=None, "
          "context_window_tokens=128000.0, aliases=None, last_updated=\"2026-09-30\", "
          "effective_from=None, effective_until=None)")
      .repr<&rate_repr>()
      .method_without_arguments<&rate_to_dict>("to_dict", "($self)", kRateToDictDoc);
  // aliases uses TextList, which refuses None, although rate_new accepts None for it.
  return add_price_attributes(builder)
      .attribute<TextList, &ModelRate::aliases>(
          "aliases", "Further names of the model (list of str; empty when none).")
      .attribute<Number, &ModelRate::context_window_tokens>(
          "context_window_tokens", "Context window of the model in tokens (float).")
      .attribute<Text, &ModelRate::last_updated>("last_updated",
                                                 "Date of the price, \"YYYY-MM-DD\" (str).")
      .attribute<Optional<Text>, &ModelRate::effective_from>(
          "effective_from", "Date from which the price applies, \"YYYY-MM-DD\" (str), or None.")
      .attribute<Optional<Text>, &ModelRate::effective_until>(
          "effective_until", "Date until which the price applies, \"YYYY-MM-DD\" (str), or None.");
}

[[maybe_unused]] const bool rate_registered = register_class(rate_class());

}  // namespace

}  // namespace korvex::python
