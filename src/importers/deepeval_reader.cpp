// DeepEval test results: one test case per element, with its verdict, the
// per-metric results and its run time.
//
// DeepEval writes its saved test runs in camelCase ({"testCases": [...]},
// possibly wrapped in {"testRunData": {...}}, with "metricsData" and
// "runDuration" in each case). Those names are read as further forms of the
// snake_case ones: the snake_case member decides whenever it is present.
// A test run keeps its conversational test cases in a list of their own
// ("conversationalTestCases"), read after the others by the same rules, and
// the model it ran with, when given, under "hyperparameters"."model".
#include "importers/deepeval_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "importers/reader_conventions.h"
#include "records/number_text.h"
#include "records/unicode_case.h"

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

constexpr std::string_view kDefaultModel = "deepeval-model";

EvalTrial read_test_case(boost::json::value& test_case, std::size_t position,
                         const std::optional<std::string>& run_model) {
  EvalTrial trial;
  const boost::json::value* model = first_truthy(&test_case, {"model", "model_name"});
  trial.model = model != nullptr ? value_to_text(model).value_or(std::string())
                                 : run_model.value_or(std::string(kDefaultModel));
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

// The lists of test cases and the object that holds them (the test run, when
// the document is not a bare list): the document itself, its "test_results"
// or "results" array, then DeepEval's saved test run, bare or wrapped.
struct TestCaseLists {
  boost::json::value* run = nullptr;
  boost::json::array* cases = nullptr;
  boost::json::array* conversational = nullptr;
};

TestCaseLists test_case_lists(boost::json::value& document) {
  TestCaseLists lists;
  if (boost::json::array* cases = document.if_array()) {
    lists.cases = cases;
    return lists;
  }
  const auto conversational = [](boost::json::value* run) {
    if (boost::json::array* cases = array_member(run, "conversational_test_cases")) return cases;
    return array_member(run, "conversationalTestCases");
  };
  lists.run = &document;
  lists.cases = element_list(document, {"test_results", "results", "testCases"});
  if (lists.cases == nullptr && conversational(&document) == nullptr) {
    lists.run = member_of(&document, "testRunData");
    if (lists.run == nullptr || !lists.run->is_object()) return {};
    lists.cases = element_list(*lists.run, {"test_results", "results", "testCases"});
  }
  lists.conversational = conversational(lists.run);
  return lists;
}

// The model the test run names under "hyperparameters" (the key "model" in
// any case, as evaluate(hyperparameters={"Model": ...}) writes it).
std::optional<std::string> run_model(const boost::json::value* run) {
  const boost::json::value* hyperparameters = member_of(run, "hyperparameters");
  if (hyperparameters == nullptr || !hyperparameters->is_object()) return std::nullopt;
  for (const auto& [key, value] : hyperparameters->get_object()) {
    if (unicode_lower(key) == "model" && json_truthy(&value)) return value_to_text(&value);
  }
  return std::nullopt;
}

}  // namespace

TrialList read_deepeval_trials(boost::json::value document, std::vector<std::string>* warnings) {
  const TestCaseLists lists = test_case_lists(document);
  const std::optional<std::string> model = run_model(lists.run);
  TrialList trials;
  trials.reserve((lists.cases ? lists.cases->size() : 0) +
                 (lists.conversational ? lists.conversational->size() : 0));
  for (boost::json::array* list : {lists.cases, lists.conversational}) {
    if (list == nullptr) continue;
    for (boost::json::value& test_case : *list) {
      trials.push_back(read_test_case(test_case, trials.size(), model));
    }
  }
  if (warnings != nullptr && !model) {
    const auto defaulted = static_cast<std::size_t>(std::count_if(
        trials.begin(), trials.end(), [](const EvalTrial& t) { return t.model == kDefaultModel; }));
    if (defaulted > 0) {
      warnings->push_back(fmt::format(
          "{} of {} test cases name no model, nor does the test run (no \"model\" in its "
          "hyperparameters); they count as one configuration \"{}\"; pass "
          "hyperparameters={{\"model\": ...}} to evaluate() to name it",
          defaulted, trials.size(), kDefaultModel));
    }
  }
  return trials;
}

}  // namespace korvex
