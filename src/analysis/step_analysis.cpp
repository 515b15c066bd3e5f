/*
 * Breaks multi-step trials down by pipeline step and, within a step, by model, and measures each
 * model's calls. It then finds which models at each step are not dominated on accuracy and cost,
 * and on p95 latency when asked. Grouping keeps string views and pointers into the input trials,
 * so those trials must stay alive while build_step_analysis runs. route picks one model per step,
 * sums their per-call costs into a task cost, and compares that with the costliest single model
 * present at every step. Explicit failures inside failed trials are tallied per step to name a
 * bottleneck, and the JSON writers emit camelCase objects.
 */
#include "analysis/step_analysis.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <boost/json/array.hpp>

#include "records/json_writer.h"
#include "records/number_text.h"

namespace korvex {
namespace {

constexpr double kP95Quantile = 0.95;
constexpr double kPercent = 100;

// The calls of one model at one step; they view the input steps, which outlive the analysis.
struct ModelGroup {
  std::string_view model;
  std::vector<const TrialStep*> calls;
};

// Models appear in first-seen order; model_index maps a model name to its position in models.
struct StepGroup {
  std::string_view step;
  std::vector<ModelGroup> models;
  std::unordered_map<std::string_view, std::size_t> model_index;
};

// Insertion-ordered count per step name.
struct FailureTally {
  std::vector<std::pair<std::string_view, std::uint64_t>> counts;
  std::unordered_map<std::string_view, std::size_t> index;

  // A new step enters with a zero count just before the increment, so every listed step has a
  // count of at least one.
  void add(std::string_view step) {
    const auto [it, inserted] = index.try_emplace(step, counts.size());
    if (inserted) counts.emplace_back(step, 0);
    ++counts[it->second].second;
  }

  std::uint64_t count_of(std::string_view step) const {
    const auto it = index.find(step);
    return it == index.end() ? 0 : counts[it->second].second;
  }
};

struct Grouping {
  std::vector<StepGroup> steps;
  FailureTally failures;
};

class StepGrouper {
 public:
  // Call run once per grouper, because it moves the grouping out at the end. Steps, and the models
  // within each step, are created in first-seen order across all trials.
  Grouping run(const std::vector<const EvalTrial*>& kept) {
    for (const EvalTrial* trial : kept) {
      std::size_t position = 0;
      for (const TrialStep& call : *trial->steps) {
        // Only an explicit failure inside a failed trial counts against the step.
        if (!trial->passed && call.passed.has_value() && !*call.passed) {
          grouping_.failures.add(call.step);
        }
        // position counts every call of the trial, including failed ones, so it matches the call's
        // place in the trial's step list.
        StepGroup& group = grouping_.steps[step_of(call.step, position++)];
        const auto [it, inserted] = group.model_index.try_emplace(call.model, group.models.size());
        if (inserted) group.models.push_back(ModelGroup{call.model, {}});
        group.models[it->second].calls.push_back(&call);
      }
    }
    return std::move(grouping_);
  }

 private:
  // Trials of one pipeline list their steps in the same order, so the step found at the same
  // position in an earlier trial is tried before the hash lookup.
  std::size_t step_of(std::string_view name, std::size_t position) {
    // Trials A and B that both list plan then code hit this cache at positions 0 and 1. A trial C
    // listing only code misses at 0, finds code by name, and from then on points position 0 at
    // code. A step name repeated within one trial lands in the same group.
    if (position < by_position_.size() && grouping_.steps[by_position_[position]].step == name) {
      return by_position_[position];
    }
    const auto [it, inserted] = step_index_.try_emplace(name, grouping_.steps.size());
    if (inserted) grouping_.steps.push_back(StepGroup{name, {}, {}});
    if (position >= by_position_.size()) by_position_.resize(position + 1);
    by_position_[position] = it->second;
    return it->second;
  }

  Grouping grouping_;
  std::unordered_map<std::string_view, std::size_t> step_index_;
  std::vector<std::size_t> by_position_;
};

StepModelMetrics model_metrics(std::string_view step, const ModelGroup& group) {
  StepModelMetrics m;
  m.step = step;
  m.model = group.model;
  // A model group is created only for a call, so n is at least 1.
  const auto n = static_cast<std::uint64_t>(group.calls.size());
  std::uint64_t passed = 0;
  bool has_accuracy = false;
  double total_cost = 0;
  std::vector<double> durations;
  for (const TrialStep* call : group.calls) {
    // Calls without a passed value add no accuracy data but still count in n. For example, 4 calls
    // with 2 passes, 1 failure and 1 unknown give a success rate of 0.5.
    if (call->passed.has_value()) {
      has_accuracy = true;
      if (*call->passed) ++passed;
    }
    total_cost += call->cost_usd;
    // The first call that names a provider sets it; later providers are ignored.
    if (!m.provider && call->provider) m.provider = call->provider;
    if (call->duration_ms) durations.push_back(*call->duration_ms);
    m.total_prompt_tokens += call->prompt_tokens.value_or(0);
    m.total_completion_tokens += call->completion_tokens.value_or(0);
  }

  m.total_calls = n;
  m.has_accuracy = has_accuracy;
  m.total_cost_usd = total_cost;
  m.avg_cost_per_call_usd = total_cost / static_cast<double>(n);
  if (has_accuracy) {
    m.passed_calls = passed;
    m.success_rate = static_cast<double>(passed) / static_cast<double>(n);
    m.success_rate_wilson_lower = wilson_lower_bound(m.success_rate, n);
    // With no pass, a step that cost something has no finite cost per success, while a free one
    // reports 0.
    if (passed > 0) {
      m.cost_per_successful_call_usd = total_cost / static_cast<double>(passed);
    } else if (total_cost > 0) {
      m.cost_per_successful_call_usd = std::numeric_limits<double>::infinity();
    } else {
      m.cost_per_successful_call_usd = 0;
    }
  } else {
    // Without any pass/fail data, the per-call average stands in, so such models still compare on
    // cost.
    m.cost_per_successful_call_usd = m.avg_cost_per_call_usd;
  }

  if (!durations.empty()) {
    // Calls without a duration are left out of both the average and the p95, which nearest_rank
    // takes from the sorted list.
    sort_ascending(durations);
    double sum = 0;
    for (double d : durations) sum += d;
    m.avg_duration_ms = sum / static_cast<double>(durations.size());
    m.p95_duration_ms = nearest_rank(durations, kP95Quantile);
  }
  return m;
}

double accuracy_of(const StepModelMetrics& m, const ParetoAnalysisOptions& options) {
  // With statistical confidence on, the Wilson lower bound replaces the raw rate.
  return options.use_statistical_confidence ? m.success_rate_wilson_lower : m.success_rate;
}

// Whether j dominates i: no worse on every objective in use and strictly better on at least one.
bool dominates(const StepModelMetrics& j, const StepModelMetrics& i,
               const ParetoAnalysisOptions& options) {
  const double a_j = accuracy_of(j, options);
  const double a_i = accuracy_of(i, options);
  const double c_j = j.cost_per_successful_call_usd;
  const double c_i = i.cost_per_successful_call_usd;
  // Latency counts only when both models have a p95; otherwise the pair falls back to the
  // two-objective test.
  if (options.enable_3d_optimization && i.p95_duration_ms && j.p95_duration_ms) {
    const double p_j = *j.p95_duration_ms;
    const double p_i = *i.p95_duration_ms;
    return a_j >= a_i && c_j <= c_i && p_j <= p_i && (a_j > a_i || c_j < c_i || p_j < p_i);
  }
  // For example, j at (0.9, $0.01) dominates i at (0.9, $0.02). Two models with equal accuracy and
  // cost dominate neither, so both stay on the frontier.
  return (c_j < c_i && a_j >= a_i) || (c_j <= c_i && a_j > a_i);
}

void decide_dominance(std::vector<StepModelMetrics>& models, const ParetoAnalysisOptions& options) {
  // Decide every model from the metrics alone, then apply, so the outcome is order-free.
  std::vector<std::vector<std::string>> dominators(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    for (std::size_t j = 0; j < models.size(); ++j) {
      if (j != i && dominates(models[j], models[i], options)) {
        dominators[i].push_back(models[j].model);
      }
    }
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    // Only dominated models are changed; the others keep the values their metrics were built with.
    if (dominators[i].empty()) continue;
    models[i].is_step_pareto_optimal = false;
    models[i].dominance_status = DominanceStatus::Dominated;
    models[i].dominated_by = std::move(dominators[i]);
  }
}

// The cheapest qualified frontier member per call; failing that, the most accurate one.
std::optional<std::size_t> find_sweet_spot(const StepFrontierAnalysis& step, double threshold) {
  std::optional<std::size_t> cheapest;
  for (std::size_t index : step.frontier) {
    const StepModelMetrics& m = step.models[index];
    // The negated >= also skips a NaN rate. The strict < below keeps the earliest frontier model
    // on equal cost.
    if (!(m.success_rate >= threshold)) continue;
    if (!cheapest || m.avg_cost_per_call_usd < step.models[*cheapest].avg_cost_per_call_usd) {
      cheapest = index;
    }
  }
  if (cheapest) return cheapest;
  // The fallback compares raw success rates, and ties keep the earliest frontier entry. An empty
  // frontier gives no sweet spot.
  std::optional<std::size_t> most_accurate;
  for (std::size_t index : step.frontier) {
    if (!most_accurate ||
        step.models[index].success_rate > step.models[*most_accurate].success_rate) {
      most_accurate = index;
    }
  }
  return most_accurate;
}

StepFrontierAnalysis analyze_step(const StepGroup& group, const FailureTally& failures,
                                  const ParetoAnalysisOptions& options) {
  StepFrontierAnalysis step;
  step.step = group.step;
  step.models.reserve(group.models.size());
  for (const ModelGroup& model : group.models) {
    step.models.push_back(model_metrics(group.step, model));
  }
  // Dominance must be decided before the frontier is read off. Both frontier and sweet_spot hold
  // positions in step.models.
  decide_dominance(step.models, options);
  for (std::size_t i = 0; i < step.models.size(); ++i) {
    if (step.models[i].is_step_pareto_optimal) step.frontier.push_back(i);
  }
  step.sweet_spot = find_sweet_spot(step, options.effective_min_success_rate());
  step.step_failure_count = failures.count_of(group.step);
  return step;
}

// Falls back to the first frontier member, then to the first model.
std::size_t chosen_model(const StepFrontierAnalysis& step) {
  if (step.sweet_spot) return *step.sweet_spot;
  if (!step.frontier.empty()) return step.frontier.front();
  return 0;
}

// The model seen at every step whose one-model pipeline costs the most; the earliest on equal
// costs.
void choose_baseline(CompoundRoutingRecommendation& routing, const Grouping& grouping,
                     const std::vector<StepFrontierAnalysis>& steps) {
  // seen makes each model name count once, although it can appear at several steps.
  std::unordered_set<std::string_view> seen;
  for (const StepGroup& group : grouping.steps) {
    for (const ModelGroup& model : group.models) {
      if (!seen.insert(model.model).second) continue;
      double cost = 0;
      bool everywhere = true;
      for (std::size_t s = 0; s < steps.size() && everywhere; ++s) {
        // grouping.steps and steps share indices, and each step's models are built in group order,
        // so a model_index position also indexes steps[s].models.
        const auto& index = grouping.steps[s].model_index;
        const auto it = index.find(model.model);
        if (it == index.end()) {
          everywhere = false;
        } else {
          // For example, a model averaging $0.02 and $0.03 per call at two steps costs 0.05 as a
          // one-model pipeline.
          cost += steps[s].models[it->second].avg_cost_per_call_usd;
        }
      }
      if (!everywhere) continue;
      // Strict > keeps the earliest-seen model on equal costs.
      if (!routing.monolithic_baseline_cost_usd || cost > *routing.monolithic_baseline_cost_usd) {
        routing.monolithic_baseline_model = std::string(model.model);
        routing.monolithic_baseline_cost_usd = cost;
      }
    }
  }
}

// The step with the most counted failures; on equal counts the one that failed first later.
std::optional<std::string> find_bottleneck(const FailureTally& failures) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < failures.counts.size(); ++i) {
    // >= lets a later step take over on equal counts.
    if (!best || failures.counts[i].second >= failures.counts[*best].second) best = i;
  }
  // No failure recorded means no bottleneck.
  if (!best || failures.counts[*best].second == 0) return std::nullopt;
  return std::string(failures.counts[*best].first);
}

CompoundRoutingRecommendation route(const Grouping& grouping,
                                    const std::vector<StepFrontierAnalysis>& steps) {
  CompoundRoutingRecommendation routing;
  double cost = 0;
  for (const StepFrontierAnalysis& step : steps) {
    // The task cost assumes one call per step, priced at the chosen model's average per-call cost.
    const StepModelMetrics& chosen = step.models[chosen_model(step)];
    routing.step_assignments.emplace_back(step.step, chosen.model);
    cost += chosen.avg_cost_per_call_usd;
  }
  routing.estimated_cost_per_task_usd = cost;
  choose_baseline(routing, grouping, steps);
  if (routing.monolithic_baseline_cost_usd) {
    const double baseline = *routing.monolithic_baseline_cost_usd;
    // Savings are reported only when the routed pipeline is cheaper than a positive baseline. A
    // baseline of 0.05 and a routed cost of 0.03 give (1 - 0.6) x 100 = 40 before round_half_up.
    if (baseline > 0 && baseline > cost) {
      routing.estimated_cost_savings_percent = round_half_up((1 - cost / baseline) * kPercent);
    }
  }
  routing.bottleneck_step = find_bottleneck(grouping.failures);
  return routing;
}

boost::json::object model_to_json(const StepModelMetrics& m) {
  boost::json::object obj;
  obj["step"] = m.step;
  obj["model"] = m.model;
  add_optional_text_field(obj, "provider", m.provider);
  obj["totalCalls"] = m.total_calls;
  obj["passedCalls"] = m.passed_calls;
  obj["hasAccuracy"] = m.has_accuracy;
  add_number_field(obj, "successRate", m.success_rate);
  add_number_field(obj, "successRateWilsonLower", m.success_rate_wilson_lower);
  add_number_field(obj, "totalCostUsd", m.total_cost_usd);
  add_number_field(obj, "avgCostPerCallUsd", m.avg_cost_per_call_usd);
  add_number_field(obj, "costPerSuccessfulCallUsd", m.cost_per_successful_call_usd);
  add_optional_number_field(obj, "avgDurationMs", m.avg_duration_ms);
  add_optional_number_field(obj, "p95DurationMs", m.p95_duration_ms);
  add_number_field(obj, "totalPromptTokens", m.total_prompt_tokens);
  add_number_field(obj, "totalCompletionTokens", m.total_completion_tokens);
  obj["isStepParetoOptimal"] = m.is_step_pareto_optimal;
  obj["dominanceStatus"] = to_text(m.dominance_status);
  // dominatedBy appears only for dominated models.
  if (m.dominated_by) {
    boost::json::array names;
    for (const std::string& name : *m.dominated_by) names.emplace_back(name);
    obj["dominatedBy"] = std::move(names);
  }
  return obj;
}

boost::json::object step_to_json(const StepFrontierAnalysis& step) {
  boost::json::object obj;
  obj["step"] = step.step;
  boost::json::array models;
  for (const StepModelMetrics& m : step.models) models.emplace_back(model_to_json(m));
  obj["models"] = std::move(models);
  boost::json::array frontier;
  // Frontier entries and sweetSpot are positions into this object's models array.
  for (std::size_t index : step.frontier) frontier.emplace_back(static_cast<std::uint64_t>(index));
  obj["frontier"] = std::move(frontier);
  if (step.sweet_spot) obj["sweetSpot"] = static_cast<std::uint64_t>(*step.sweet_spot);
  obj["stepFailureCount"] = step.step_failure_count;
  return obj;
}

boost::json::object routing_to_json(const CompoundRoutingRecommendation& routing) {
  boost::json::object obj;
  boost::json::object assignments;
  // Step names are unique across the frontiers, so no assignment overwrites another.
  for (const auto& [step, model] : routing.step_assignments) assignments[step] = model;
  obj["stepAssignments"] = std::move(assignments);
  add_number_field(obj, "estimatedCostPerTaskUsd", routing.estimated_cost_per_task_usd);
  add_optional_text_field(obj, "monolithicBaselineModel", routing.monolithic_baseline_model);
  add_optional_number_field(obj, "monolithicBaselineCostUsd", routing.monolithic_baseline_cost_usd);
  add_optional_number_field(obj, "estimatedCostSavingsPercent",
                            routing.estimated_cost_savings_percent);
  add_optional_text_field(obj, "bottleneckStep", routing.bottleneck_step);
  return obj;
}

}  // namespace

StepAnalysisResult build_step_analysis(std::span<const EvalTrial> trials,
                                       const ParetoAnalysisOptions& options) {
  std::vector<const EvalTrial*> kept;
  for (const EvalTrial& trial : trials) {
    // Trials without a step list take no part; if none has one, the result stays
    // default-constructed.
    if (trial.steps) kept.push_back(&trial);
  }
  StepAnalysisResult result;
  if (kept.empty()) return result;

  // The grouping views the kept trials' steps, which live in the input span for the whole call.
  const Grouping grouping = StepGrouper().run(kept);
  result.step_frontiers.reserve(grouping.steps.size());
  for (const StepGroup& group : grouping.steps) {
    result.step_frontiers.push_back(analyze_step(group, grouping.failures, options));
  }
  // route reads the grouping and the frontiers side by side, so both must stay in the same step
  // order.
  result.compound_routing = route(grouping, result.step_frontiers);
  return result;
}

boost::json::object step_analysis_to_json(const StepAnalysisResult& result) {
  boost::json::object obj;
  boost::json::array steps;
  for (const StepFrontierAnalysis& step : result.step_frontiers)
    steps.emplace_back(step_to_json(step));
  obj["stepFrontiers"] = std::move(steps);
  // compoundRouting is written only when routing was computed.
  if (result.compound_routing) obj["compoundRouting"] = routing_to_json(*result.compound_routing);
  return obj;
}

}  // namespace korvex
