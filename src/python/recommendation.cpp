// The `Recommendation` class and the conversion of one core recommendation.

#include <string>

#include "python/model_metrics.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

PyObject* recommendation_repr(PyObject* self) {
  SharedBorrow<PyRecommendation> recommendation(self);
  if (!recommendation) return nullptr;
  const std::string text = "Recommendation(type=" + quoted_text(recommendation->python_type) +
                           ", title=" + quoted_text(recommendation->title) + ")";
  return Text::to_python(text);
}

using R = PyRecommendation;

[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyRecommendation>("Recommendation",
                                   "An optimization recommendation (SWEET_SPOT, ELIMINATE, "
                                   "DOWNGRADE, UPGRADE, SAMPLE_SIZE_WARNING).")
        .repr<&recommendation_repr>()
        .attribute<Text, &R::python_type>("type")
        .attribute<Text, &R::title>("title")
        .attribute<Text, &R::description>("description")
        .attribute<Text, &R::suggested_config_id>("suggested_config_id")
        .attribute<Optional<Text>, &R::current_config_id>("current_config_id")
        .attribute<Optional<Count>, &R::python_estimated_cost_savings_percent>(
            "estimated_cost_savings_percent")
        .attribute<Optional<Number>, &R::estimated_success_rate_delta_percent>(
            "estimated_success_rate_delta_percent"));

}  // namespace

PyRecommendation to_py_recommendation(const Recommendation& recommendation) {
  PyRecommendation value;
  static_cast<Recommendation&>(value) = recommendation;
  value.python_type = std::string(to_text(recommendation.type));
  value.python_estimated_cost_savings_percent =
      float_to_count(recommendation.estimated_cost_savings_percent);
  return value;
}

}  // namespace korvex::python
