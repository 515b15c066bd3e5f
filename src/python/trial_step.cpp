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

constexpr auto kSignature =
    make_signature("TrialStep.__new__()", 3, "step", "model", "cost_usd", "provider", "duration_ms",
                   "prompt_tokens", "completion_tokens", "passed");

PyObject* trial_step_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyTrialStep value;
  const bool converted = arguments.get<Text>(0, value.step) &&
                         arguments.get<Text>(1, value.model) &&
                         arguments.get<Number>(2, value.cost_usd) &&
                         arguments.get<Optional<Text>>(3, value.provider) &&
                         arguments.get<Optional<Number>>(4, value.duration_ms) &&
                         arguments.get<Optional<Count>>(5, value.prompt_tokens) &&
                         arguments.get<Optional<Count>>(6, value.completion_tokens) &&
                         arguments.get<Optional<Flag>>(7, value.passed);
  if (!converted) return nullptr;
  return new_instance(type, std::move(value));
}

PyObject* trial_step_repr(PyObject* self) {
  SharedBorrow<PyTrialStep> step(self);
  if (!step) return nullptr;
  const std::string text = "TrialStep(step=" + quoted_text(step->step) +
                           ", model=" + quoted_text(step->model) +
                           ", cost_usd=" + number_text(step->cost_usd) +
                           ", passed=" + optional_form(step->passed, flag_text) + ")";
  return Text::to_python(text);
}

[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyTrialStep>(
        "TrialStep", "One step / LLM call within a multi-step or agentic evaluation trial.")
        .constructor<&trial_step_new>(
            "(step, model, cost_usd, provider=None, duration_ms=None, prompt_tokens=None, "
            "completion_tokens=None, passed=None)")
        .repr<&trial_step_repr>()
        .richcompare<&compare_values<PyTrialStep>>()
        .attribute<Text, &PyTrialStep::step>("step")
        .attribute<Text, &PyTrialStep::model>("model")
        .attribute<Number, &PyTrialStep::cost_usd>("cost_usd")
        .attribute<Optional<Text>, &PyTrialStep::provider>("provider")
        .attribute<Optional<Number>, &PyTrialStep::duration_ms>("duration_ms")
        .attribute<Optional<Count>, &PyTrialStep::prompt_tokens>("prompt_tokens")
        .attribute<Optional<Count>, &PyTrialStep::completion_tokens>("completion_tokens")
        .attribute<Optional<Flag>, &PyTrialStep::passed>("passed"));

}  // namespace

}  // namespace korvex::python
