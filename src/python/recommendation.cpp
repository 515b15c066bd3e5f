// The `Recommendation` class and the conversion of one core recommendation.

#include <string>

#include "python/model_metrics.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

// Works under a shared borrow of the instance; when the borrow cannot be taken it returns null and
// builds no text.
PyObject* recommendation_repr(PyObject* self) {
  SharedBorrow<PyRecommendation> recommendation(self);
  if (!recommendation) return nullptr;
  // Type and title both go through quoted_text. The type shown is the Python-side `python_type`
  // string, not the core enum, so a written `type` attribute appears here.
  const std::string text = "Recommendation(type=" + quoted_text(recommendation->python_type) +
                           ", title=" + quoted_text(recommendation->title) + ")";
  return Text::to_python(text);
}

using R = PyRecommendation;

constexpr const char* kRecommendationDoc =
    "An optimization recommendation (SWEET_SPOT, ELIMINATE, DOWNGRADE, UPGRADE, "
    "SAMPLE_SIZE_WARNING).\n"
    "\n"
    "Read from `ParetoResult.recommendations`; every read gives a new copy. It cannot be\n"
    "constructed (TypeError). The attributes are writable; a value of the wrong type raises\n"
    "TypeError (\"argument 'name': ...\").";

// Registers the class during static initialization. The attributes use `attribute`, not
// `read_only`, so they are writable. `type` and `estimated_cost_savings_percent` are bound to the
// Python-side fields, so writing them leaves the core type and the float saving unchanged.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyRecommendation>("Recommendation", kRecommendationDoc)
        .repr<&recommendation_repr>()
        .attribute<Text, &R::python_type>(
            "type",
            "Kind of recommendation: \"UPGRADE\", \"DOWNGRADE\", \"ELIMINATE\", \"SWEET_SPOT\",\n"
            "\"KNEE_POINT\" or \"SAMPLE_SIZE_WARNING\".")
        .attribute<Text, &R::title>("title", "One-line title (str).")
        .attribute<Text, &R::description>("description", "Explanation for a person (str).")
        .attribute<Text, &R::suggested_config_id>(
            "suggested_config_id", "ID of the configuration the recommendation suggests (str).")
        .attribute<Optional<Text>, &R::current_config_id>(
            "current_config_id",
            "ID of the configuration it would replace or concerns (str), or None.")
        .attribute<Optional<Count>, &R::python_estimated_cost_savings_percent>(
            "estimated_cost_savings_percent",
            "Estimated saving on cost per successful task, in whole percent (int), or None.")
        .attribute<Optional<Number>, &R::estimated_success_rate_delta_percent>(
            "estimated_success_rate_delta_percent",
            "Estimated change of the success rate, in percentage points (float), or None."));

}  // namespace

// Copies every core field, then stores the type as its text and turns the float saving into an
// integer count through float_to_count.
PyRecommendation to_py_recommendation(const Recommendation& recommendation) {
  PyRecommendation value;
  // Assigning through the base-class reference copies only the core part; the two Python-only
  // fields stay default until the next two lines fill them.
  static_cast<Recommendation&>(value) = recommendation;
  value.python_type = std::string(to_text(recommendation.type));
  value.python_estimated_cost_savings_percent =
      float_to_count(recommendation.estimated_cost_savings_percent);
  return value;
}

}  // namespace korvex::python
