// The `TrialStep` class: constructor, attributes, representation and value equality.

#include "python/trial_step.h"

#include <string>
#include <utility>

#include "python/arguments.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/value_compare.h"

namespace korvex::python {

namespace {

// Parameter names in the order whose indexes trial_step_new reads. Moving a name here without
// changing the matching get() index would assign a value to the wrong field.
constexpr auto kSignature =
    make_signature("TrialStep.__new__()", 3, "step", "model", "cost_usd", "provider", "duration_ms",
                   "prompt_tokens", "completion_tokens", "passed");

// Matches the positional and keyword arguments against kSignature, then converts each slot into
// its field. The && chain stops at the first conversion that fails, and nullptr is returned
// without building an instance. The converter types are the same ones the attributes below use, so
// the constructor and the setters accept the same values.
PyObject* trial_step_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyTrialStep value;
  const bool converted = arguments.get<Text>(0, value.step) &&
                         arguments.get<Text>(1, value.model) &&
                         arguments.get<CostNumber>(2, value.cost_usd) &&
                         arguments.get<Optional<Text>>(3, value.provider) &&
                         arguments.get<Optional<Number>>(4, value.duration_ms) &&
                         arguments.get<Optional<Count>>(5, value.prompt_tokens) &&
                         arguments.get<Optional<Count>>(6, value.completion_tokens) &&
                         arguments.get<Optional<Flag>>(7, value.passed);
  if (!converted) return nullptr;
  return new_instance(type, std::move(value));
}

// Shows only step, model, cost_usd and passed; provider, duration and the token counts are left
// out. TrialStep("plan", "m", 0.5) prints TrialStep(step="plan", model="m", cost_usd=0.5,
// passed=None).
PyObject* trial_step_repr(PyObject* self) {
  SharedBorrow<PyTrialStep> step(self);
  if (!step) return nullptr;
  const std::string text = "TrialStep(step=" + quoted_text(step->step) +
                           ", model=" + quoted_text(step->model) +
                           ", cost_usd=" + number_text(step->cost_usd) +
                           ", passed=" + optional_form(step->passed, flag_text) + ")";
  return Text::to_python(text);
}

constexpr const char* kTrialStepDoc =
    "One step / LLM call within a multi-step or agentic evaluation trial.\n"
    "\n"
    "Give a trial its steps through `EvalTrial.steps`; `compute_step_analysis` compares the\n"
    "models used at each step. Every field is a readable and writable attribute: `step`,\n"
    "`model` and `cost_usd` (USD) are required, the others default to None (unknown). Steps\n"
    "compare equal when every field is equal; they are not hashable.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for a value of the wrong type (a text must be\n"
    "a str, `passed` a bool, a token count an int), OverflowError for a token count\n"
    "outside the signed 64-bit range and ValueError for a `cost_usd` that is NaN or infinite.";

// Initialising this namespace-scope flag runs register_class during static initialization of this
// file, so the class is registered without any explicit call; the value itself is never read. Each
// attribute pairs a field with the converter used for the same slot in trial_step_new, and
// equality is left to compare_values.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyTrialStep>("TrialStep", kTrialStepDoc)
        .constructor<&trial_step_new>(
            "(step, model, cost_usd, provider=None, duration_ms=None, prompt_tokens=None, "
            "completion_tokens=None, passed=None)")
        .repr<&trial_step_repr>()
        .richcompare<&compare_values<PyTrialStep>>()
        .attribute<Text, &PyTrialStep::step>(
            "step", "Name of the step (str), such as \"plan\" or \"answer\".")
        .attribute<Text, &PyTrialStep::model>("model", "Model called at this step (str).")
        .attribute<CostNumber, &PyTrialStep::cost_usd>("cost_usd",
                                                       "Cost of the call in USD (float).")
        .attribute<Optional<Text>, &PyTrialStep::provider>(
            "provider", "Provider of the model (str), or None when unknown.")
        .attribute<Optional<Number>, &PyTrialStep::duration_ms>(
            "duration_ms", "Duration of the call in milliseconds (float), or None when unknown.")
        .attribute<Optional<Count>, &PyTrialStep::prompt_tokens>(
            "prompt_tokens", "Prompt (input) tokens of the call (int), or None when unknown.")
        .attribute<Optional<Count>, &PyTrialStep::completion_tokens>(
            "completion_tokens",
            "Completion (output) tokens of the call (int), or None when unknown.")
        .attribute<Optional<Flag>, &PyTrialStep::passed>(
            "passed",
            "Whether the step succeeded (bool), or None when the step has no verdict of its own."));

}  // namespace

}  // namespace korvex::python
