// DeepEval test results: one test case per element, with its verdict, the
// per-metric results and its run time.
//
// DeepEval writes its saved test runs in camelCase ({"testCases": [...]},
// possibly wrapped in {"testRunData": {...}}, with "metricsData" and
// "runDuration" in each case). Those names are read as further forms of the
// snake_case ones: the snake_case member decides whenever it is present.
#include "importers/deepeval_reader.h"

#include <optional>
#include <string>
#include <utility>

#include "importers/reader_conventions.h"
#include "records/number_text.h"

namespace korvex {

namespace {

// The member `snake` when present (whatever its value), else `camel`.
boost::json::value* snake_or_camel(boost::json::value& object, std::string_view snake,
                                   std::string_view camel) {
  if (boost::json::value* member = member_of(&object, snake)) return member;
  return member_of(&object, camel);
}

bool case_passed(const boost::json::value& test_case, const boost::json::value* metrics) {
  const boost::json::value* success = member_of(&test_case, "success");
  if (success != nullptr && success->is_bool()) return success->get_bool();
  if (metrics == nullptr || !metrics->is_array()) return false;
  for (const boost::json::value& metric : metrics->get_array()) {
    const boost::json::value* metric_success = member_of(&metric, "success");
    if (metric_success == nullptr || !metric_success->is_bool() || !metric_success->get_bool()) {
      return false;
    }
  }
  return true;
}

EvalTrial read_test_case(boost::json::value& test_case, std::size_t position) {
  EvalTrial trial;
  const boost::json::value* model = first_truthy(&test_case, {"model", "model_name"});
  trial.model = json_text_or_default(model, "deepeval-model");
  const boost::json::value* provider = member_of(&test_case, "provider");
  trial.provider = json_truthy(provider) ? value_to_text(provider).value_or(std::string())
                                         : infer_provider(trial.model, false, false, "custom");
  trial.config_id = trial.model;
  trial.config_name = trial.model;

  boost::json::value* metrics = snake_or_camel(test_case, "metrics_data", "metricsData");
  trial.passed = case_passed(test_case, metrics);
  trial.cost_usd = read_quantity(member_of(&test_case, "cost"), Quantity::Cost).value_or(0.0);

  // The run duration is in seconds and takes no threshold.
  if (auto seconds = read_quantity(snake_or_camel(test_case, "run_duration", "runDuration"),
                                   Quantity::Duration)) {
    trial.duration_ms = round_half_up(*seconds * 1000);
  } else {
    trial.duration_ms = read_quantity(member_of(&test_case, "duration_ms"), Quantity::Duration);
  }

  const boost::json::value* name = member_of(&test_case, "name");
  trial.trial_id = id_or_synthetic(name, "deepeval-{}", position);
  if (json_truthy(name)) trial.task_id = trial.trial_id;

  boost::json::object kept;
  if (metrics != nullptr) kept.emplace("metricsData", std::move(*metrics));
  trial.metadata = boost::json::value(std::move(kept));
  return trial;
}

// The list of test cases: the document itself, its "test_results" or
// "results" array, then DeepEval's saved test run, bare or wrapped.
boost::json::array* test_case_list(boost::json::value& document) {
  if (boost::json::array* cases =
          element_list(document, {"test_results", "results", "testCases"})) {
    return cases;
  }
  return array_member(member_of(&document, "testRunData"), "testCases");
}

}  // namespace

TrialList read_deepeval_trials(boost::json::value document) {
  boost::json::array* cases = test_case_list(document);
  if (cases == nullptr) return {};
  TrialList trials;
  trials.reserve(cases->size());
  for (std::size_t i = 0; i < cases->size(); ++i) trials.push_back(read_test_case((*cases)[i], i));
  return trials;
}

}  // namespace korvex
