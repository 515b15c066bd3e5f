/*
 * Builds the boost::json objects of an analysis. Each configuration the result names by index
 * (frontier members, sweet spot, knee point, the summary's best configurations) is written as a
 * full copy of that entry's metrics from all_configurations. An absent index or estimate leaves
 * its member out of the object.
 */
#include "commands/analyze/analysis_json.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/array.hpp>

#include "records/json_writer.h"

namespace korvex {
namespace {

void add_config_if_named(boost::json::object& object, std::string_view key,
                         const ParetoResult& result, const std::optional<std::size_t>& index) {
  // The index must lie within all_configurations; an empty optional adds no key at all.
  if (index) object[key] = config_metrics_to_json(result.all_configurations[*index]);
}

boost::json::object summary_to_json(const ParetoResult& result) {
  boost::json::object summary;
  summary["totalConfigurationsEvaluated"] = result.total_evaluated;
  summary["optimalConfigurationsCount"] = result.optimal_count;
  summary["dominatedConfigurationsCount"] = result.dominated_count;
  add_config_if_named(summary, "highestAccuracyConfig", result, result.highest_accuracy);
  add_config_if_named(summary, "lowestCostConfig", result, result.lowest_cost);
  add_config_if_named(summary, "maximumYieldConfig", result, result.maximum_yield);
  return summary;
}

}  // namespace

boost::json::object recommendation_to_json(const Recommendation& recommendation) {
  boost::json::object object;
  object["type"] = to_text(recommendation.type);
  object["title"] = recommendation.title;
  object["description"] = recommendation.description;
  add_optional_text_field(object, "currentConfigId", recommendation.current_config_id);
  object["suggestedConfigId"] = recommendation.suggested_config_id;
  // Each estimate is written only when the analysis produced one, so readers must treat both keys
  // as optional.
  if (recommendation.estimated_cost_savings_percent) {
    add_number_field(object, "estimatedCostSavingsPercent",
                     *recommendation.estimated_cost_savings_percent);
  }
  if (recommendation.estimated_success_rate_delta_percent) {
    add_number_field(object, "estimatedSuccessRateDeltaPercent",
                     *recommendation.estimated_success_rate_delta_percent);
  }
  return object;
}

boost::json::object analysis_to_json(const ParetoResult& result, bool by_step,
                                     const StepCostTable& step_costs,
                                     const StepAnalysisResult& step_analysis) {
  boost::json::object summary = summary_to_json(result);

  boost::json::object document;
  boost::json::array frontier;
  // The frontier holds indices, so each entry is a second full copy of a configuration also listed
  // under allConfigurations.
  frontier.reserve(result.frontier.size());
  for (const std::size_t index : result.frontier) {
    frontier.emplace_back(config_metrics_to_json(result.all_configurations[index]));
  }
  document["frontier"] = std::move(frontier);

  boost::json::array all_configurations;
  all_configurations.reserve(result.all_configurations.size());
  // Every configuration is written in the result's order, dominated and over-budget ones included.
  for (const ModelMetrics& config : result.all_configurations) {
    all_configurations.emplace_back(config_metrics_to_json(config));
  }
  document["allConfigurations"] = std::move(all_configurations);
  add_config_if_named(document, "sweetSpot", result, result.sweet_spot);
  add_config_if_named(document, "kneePoint", result, result.knee_point);

  boost::json::array recommendations;
  recommendations.reserve(result.recommendations.size());
  for (const Recommendation& recommendation : result.recommendations) {
    recommendations.emplace_back(recommendation_to_json(recommendation));
  }
  document["recommendations"] = std::move(recommendations);
  // The summary was built first but is inserted here, and boost::json::object keeps insertion
  // order, so moving this insertion changes where summary appears in the document.
  document["summary"] = std::move(summary);

  // Without by_step the step tables passed in are ignored, even if they were filled.
  if (by_step) {
    document["stepDecomposition"] = step_cost_table_to_json(step_costs);
    document["stepAnalysis"] = step_analysis_to_json(step_analysis);
  }
  return document;
}

}  // namespace korvex
