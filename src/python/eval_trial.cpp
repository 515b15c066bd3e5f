// The `EvalTrial` class: constructor, attributes (metadata held as `json.dumps` text),
// representation and value equality.

#include "python/eval_trial.h"

#include <string>
#include <utility>

#include "python/arguments.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_compare.h"

namespace korvex::python {

namespace {

// Five required parameters, config_id to passed; get below reads each by its position here, so
// reordering this list changes what every index means.
constexpr auto kSignature = make_signature(
    "EvalTrial.__new__()", 5, "config_id", "config_name", "model", "cost_usd", "passed", "provider",
    "prompt_version", "trial_id", "error_category", "error_message", "duration_ms", "prompt_tokens",
    "completion_tokens", "cached_tokens", "cache_write_tokens", "reasoning_tokens", "metadata",
    "task_id", "steps");

// The position of metadata in kSignature (reasoning_tokens is 15, task_id 17); it is skipped in
// the conversion chain and read separately below.
constexpr std::size_t kMetadata = 16;

PyObject* eval_trial_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyEvalTrial value;
  // The default provider, in place before conversion; the constructor's signature text shows
  // provider="custom" to match.
  value.provider = "custom";
  // Converts in parameter order and stops at the first failure, so only the first bad argument is
  // reported; the kinds used here match the attributes' kinds, so construction and assignment
  // check values alike.
  const bool converted =
      arguments.get<Text>(0, value.config_id) && arguments.get<Text>(1, value.config_name) &&
      arguments.get<Text>(2, value.model) && arguments.get<CostNumber>(3, value.cost_usd) &&
      arguments.get<Flag>(4, value.passed) && arguments.get<Text>(5, value.provider) &&
      arguments.get<Optional<Text>>(6, value.prompt_version) &&
      arguments.get<Optional<Text>>(7, value.trial_id) &&
      arguments.get<Optional<Text>>(8, value.error_category) &&
      arguments.get<Optional<Text>>(9, value.error_message) &&
      arguments.get<Optional<Number>>(10, value.duration_ms) &&
      arguments.get<Optional<Count>>(11, value.prompt_tokens) &&
      arguments.get<Optional<Count>>(12, value.completion_tokens) &&
      arguments.get<Optional<Count>>(13, value.cached_tokens) &&
      arguments.get<Optional<Count>>(14, value.cache_write_tokens) &&
      arguments.get<Optional<Count>>(15, value.reasoning_tokens) &&
      arguments.get<Optional<Text>>(17, value.task_id) &&
      arguments.get<Optional<TrialStepList>>(18, value.steps);
  if (!converted) return nullptr;
  // Metadata is encoded last, so a bad `steps` is reported before an unencodable metadata; what
  // `json.dumps` raises passes without an argument name.
  if (PyObject* metadata = arguments.unless_none(kMetadata)) {
    std::string text;
    // json.dumps's own exception stays set and no trial is created.
    if (!json_dumps_text(metadata, text)) return nullptr;
    value.metadata.emplace(std::move(text));
  }
  // Built with the called type, so a subclass of EvalTrial keeps its type.
  return new_instance(type, std::move(value));
}

PyObject* get_metadata(PyObject* self) {
  SharedBorrow<PyEvalTrial> trial(self);
  if (!trial) return nullptr;
  // Absent metadata reads as None.
  if (!trial->metadata) Py_RETURN_NONE;
  // The stored text is parsed on every read, so mutating the returned object (t.metadata["k"] = 1)
  // does not change the trial; assign the whole value to change it.
  return json_loads_text(trial->metadata->text());
}

// Holds the trial for writing while `json.dumps` runs, so Python code it calls cannot observe or
// change the trial half-way; on failure the old metadata stays.
int set_metadata(PyObject* self, PyObject* value) {
  // A failed write borrow returns -1, the setter's failure value.
  ExclusiveBorrow<PyEvalTrial> trial(self);
  if (!trial) return -1;
  // None clears the metadata instead of storing the JSON text of null; both would read back as
  // None.
  if (value == Py_None) {
    trial->metadata.reset();
    return 0;
  }
  std::string text;
  // The stored text is untouched on failure, since emplace runs only after a successful encode.
  if (!json_dumps_text(value, text)) return -1;
  trial->metadata.emplace(std::move(text));
  return 0;
}

// Shows only config_id, config_name, model, cost_usd, passed, provider and task_id, so two trials
// that differ in other fields can share one repr.
PyObject* eval_trial_repr(PyObject* self) {
  SharedBorrow<PyEvalTrial> trial(self);
  if (!trial) return nullptr;
  const std::string text =
      "EvalTrial(config_id=" + quoted_text(trial->config_id) +
      ", config_name=" + quoted_text(trial->config_name) + ", model=" + quoted_text(trial->model) +
      ", cost_usd=" + number_text(trial->cost_usd) +
      ", passed=" + (trial->passed ? "True" : "False") +
      ", provider=" + quoted_text(trial->provider) +
      ", task_id=" + (trial->task_id ? quoted_text(*trial->task_id) : std::string("None")) + ")";
  return Text::to_python(text);
}

constexpr const char* kEvalTrialDoc =
    "One evaluation of one configuration on one task.\n"
    "\n"
    "Build trials yourself or get them from `load_trials` and `parse_eval_data`. Every field is\n"
    "a readable and writable attribute: `config_id`, `config_name`, `model`, `cost_usd` (USD)\n"
    "and `passed` are required, `provider` defaults to \"custom\" and every other field to None\n"
    "(unknown). Trials compare equal when every field is equal; they are not hashable.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a value of the wrong type (a text must be\n"
    "a str, `passed` a bool, a token count an int, `steps` a sequence of TrialStep),\n"
    "OverflowError for a token count outside the signed 64-bit range, ValueError for a\n"
    "`cost_usd` that is NaN or infinite, and what `json.dumps` raises for metadata it cannot\n"
    "encode.";

// Equality goes through compare_values on the stored PyEvalTrial; the constructor's signature text
// must list the parameters in kSignature's order with the same defaults, and each attribute kind
// matches the kind its constructor argument is converted with.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyEvalTrial>("EvalTrial", kEvalTrialDoc)
        .constructor<&eval_trial_new>(
            "(config_id, config_name, model, cost_usd, passed, provider=\"custom\", "
            "prompt_version=None, trial_id=None, error_category=None, error_message=None, "
            "duration_ms=None, prompt_tokens=None, completion_tokens=None, cached_tokens=None, "
            "cache_write_tokens=None, reasoning_tokens=None, metadata=None, task_id=None, "
            "steps=None)")
        .repr<&eval_trial_repr>()
        .richcompare<&compare_values<PyEvalTrial>>()
        .attribute<Text, &PyEvalTrial::config_id>(
            "config_id",
            "ID of the evaluated configuration (str); trials with one ID are analysed together.")
        .attribute<Text, &PyEvalTrial::config_name>("config_name",
                                                    "Display name of the configuration (str).")
        .attribute<Text, &PyEvalTrial::model>("model", "Model evaluated (str).")
        .attribute<CostNumber, &PyEvalTrial::cost_usd>("cost_usd",
                                                       "Cost of the trial in USD (float).")
        .attribute<Flag, &PyEvalTrial::passed>("passed", "Whether the trial succeeded (bool).")
        .attribute<Text, &PyEvalTrial::provider>(
            "provider", "Provider of the model (str); \"custom\" unless given.")
        .attribute<Optional<Text>, &PyEvalTrial::prompt_version>(
            "prompt_version", "Version of the prompt (str), or None.")
        .attribute<Optional<Text>, &PyEvalTrial::trial_id>("trial_id",
                                                           "ID of this trial (str), or None.")
        .attribute<Optional<Text>, &PyEvalTrial::error_category>(
            "error_category", "Category of the failure (str), or None.")
        .attribute<Optional<Text>, &PyEvalTrial::error_message>(
            "error_message", "Message of the failure (str), or None.")
        .attribute<Optional<Number>, &PyEvalTrial::duration_ms>(
            "duration_ms", "Duration of the trial in milliseconds (float), or None when unknown.")
        .attribute<Optional<Count>, &PyEvalTrial::prompt_tokens>(
            "prompt_tokens", "Prompt (input) tokens (int), or None when unknown.")
        .attribute<Optional<Count>, &PyEvalTrial::completion_tokens>(
            "completion_tokens", "Completion (output) tokens (int), or None when unknown.")
        .attribute<Optional<Count>, &PyEvalTrial::cached_tokens>(
            "cached_tokens", "Prompt tokens read from the provider's prompt cache (int), or None.")
        .attribute<Optional<Count>, &PyEvalTrial::cache_write_tokens>(
            "cache_write_tokens",
            "Prompt tokens written to the provider's prompt cache (int), or None.")
        .attribute<Optional<Count>, &PyEvalTrial::reasoning_tokens>(
            "reasoning_tokens", "Reasoning tokens (int), or None.")
        .custom_attribute<&get_metadata, &set_metadata>(
            "metadata",
            "Free-form metadata: any JSON-serialisable value, stored as `json.dumps` text and\n"
            "parsed anew on every read; None when absent. Assigning a value `json.dumps` cannot\n"
            "encode raises its error and keeps the old metadata.")
        .attribute<Optional<Text>, &PyEvalTrial::task_id>(
            "task_id", "Stable ID of the test case / dataset example; enables paired comparisons.")
        .attribute<Optional<TrialStepList>, &PyEvalTrial::steps>(
            "steps",
            "Optional step-level decomposition for multi-model or agentic trials. Reads as a\n"
            "new list of TrialStep copies, or None; assign a sequence of TrialStep to change\n"
            "it."));

}  // namespace

}  // namespace korvex::python
