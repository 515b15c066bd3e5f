/*
 * Turns per-configuration metrics into a frontier analysis: configurations under the sample floor
 * or over the budget ceiling are set aside first, then every other one is marked dominated,
 * optimal or tied, by pairwise tests or, for two objectives under a name limit, by counting over
 * cost ranks. The frontier is then ordered, and marginal costs, the knee point and the sweet spot
 * are derived from it in that order. Recommendations are written from the finished result, and the
 * summary picks come last. Every step edits the one all_configurations vector, and the frontier
 * and pick indices point into it, so it must not be reordered after order_frontier.
 */
#include "analysis/frontier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "analysis/config_choice.h"
#include "records/number_text.h"
#include "records/stable_sort.h"

namespace korvex {
namespace {

// Width of the band under the success threshold that earns an upgrade recommendation: with a
// threshold of 0.8, off-frontier configurations with a success rate in [0.7, 0.8) get one.
constexpr double kUpgradeBand = 0.1;
// A downgrade is advised only when the top frontier member beats the runner-up by at most 3 points
// of success rate and costs at least twice as much per success.
constexpr double kDowngradeMaxGap = 0.03;
constexpr double kDowngradeMinCostRatio = 2.0;
// Stands for a cost per success of 0 in the downgrade cost ratio.
constexpr double kZeroCostStandIn = 0.0001;
// Floor on the success-rate step in the knee slopes, so two frontier members with equal rates do
// not divide by zero.
constexpr double kMinKneeStep = 0.001;
constexpr double kPercent = 100;
constexpr int kMarginalCostDecimals = 6;

using Configs = std::vector<ModelMetrics>;
using Indices = std::vector<std::size_t>;

// How a configuration is named in lists and recommendation texts.
const std::string& label_of(const ModelMetrics& m) {
  return config_label(m.config_name, m.config_id);
}

double accuracy_of(const ModelMetrics& m, const ParetoAnalysisOptions& options) {
  // Only the dominance tests read this; frontier order, marginal costs, thresholds and
  // recommendation texts use the plain success_rate.
  return options.use_statistical_confidence ? m.success_rate_wilson_lower : m.success_rate;
}

// Math.max semantics: NaN wins.
double max_or_nan(double a, double b) {
  // A NaN rate difference thus gives a NaN slope, and a NaN slope difference never passes the `d >
  // best` test in find_knee_point.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

// The reason replaces any earlier dominated_by list, so when a configuration fails both filters
// the later one's reason is kept; set_aside_over_budget relies on the single-entry list.
void set_aside(ModelMetrics& m, std::string reason) {
  m.is_pareto_optimal = false;
  m.dominance_status = DominanceStatus::Dominated;
  m.dominated_by = std::vector<std::string>{std::move(reason)};
}

void apply_sample_floor(Configs& configs, const ParetoAnalysisOptions& options) {
  // An unset floor or a floor of 0 sets nothing aside.
  if (!options.min_sample_size || *options.min_sample_size == 0) return;
  const std::uint64_t floor = *options.min_sample_size;
  for (ModelMetrics& m : configs) {
    // With a floor of 30, a configuration of 12 trials is marked "INSUFFICIENT_SAMPLE_SIZE (<30)".
    if (m.total_trials < floor) set_aside(m, fmt::format("INSUFFICIENT_SAMPLE_SIZE (<{})", floor));
  }
}

void apply_budget_ceiling(Configs& configs, const ParetoAnalysisOptions& options) {
  if (!options.max_cost_per_task_usd) return;
  const double ceiling = *options.max_cost_per_task_usd;
  for (ModelMetrics& m : configs) {
    // Strictly greater: a cost equal to the ceiling stays in, and an infinite cost (no successful
    // task) is over any finite ceiling.
    if (m.cost_per_successful_task_usd > ceiling) set_aside(m, std::string(kBudgetCeilingMarker));
  }
}

// Whether j dominates i. With the third objective, j must be no worse on all three and strictly
// better on one; with two, for example j (0.9, $0.02) dominates i (0.9, $0.03), while equal pairs
// dominate neither way.
bool dominates(const ModelMetrics& j, const ModelMetrics& i, const ParetoAnalysisOptions& options) {
  const double a_j = accuracy_of(j, options);
  const double a_i = accuracy_of(i, options);
  const double c_j = j.cost_per_successful_task_usd;
  const double c_i = i.cost_per_successful_task_usd;
  const bool both_have_p95 = i.p95_duration_ms.has_value() && j.p95_duration_ms.has_value();
  // If either side lacks a p95, the test falls back to the two objectives even with 3D
  // optimization on.
  if (options.enable_3d_optimization && both_have_p95) {
    const double p_j = *j.p95_duration_ms;
    const double p_i = *i.p95_duration_ms;
    return a_j >= a_i && c_j <= c_i && p_j <= p_i && (a_j > a_i || c_j < c_i || p_j < p_i);
  }
  const bool better = (c_j < c_i && a_j >= a_i) || (a_j > a_i && c_j <= c_i);
  if (!better) return false;
  // Latency guard: a slower configuration does not push out a faster one when a latency limit
  // is in force (a p95 of 0 means the latency is unknown).
  if (options.max_p95_duration_ms && both_have_p95) {
    const double p_j = *j.p95_duration_ms;
    const double p_i = *i.p95_duration_ms;
    // A p95 of 0 on either side disables the guard, so such a pair is judged on accuracy and cost
    // alone.
    if (p_j > p_i && p_j != 0 && p_i != 0) return false;
  }
  return true;
}

// O(n^2) pairwise test. Configurations already set aside are skipped as targets but still tested
// as dominators of the others.
void decide_dominance(Configs& configs, const ParetoAnalysisOptions& options) {
  for (std::size_t i = 0; i < configs.size(); ++i) {
    ModelMetrics& mi = configs[i];
    if (mi.dominance_status == DominanceStatus::Dominated) continue;
    const double a_i = accuracy_of(mi, options);
    const double c_i = mi.cost_per_successful_task_usd;
    bool tied = false;
    std::vector<std::string> dominators;
    std::uint64_t omitted = 0;
    for (std::size_t j = 0; j < configs.size(); ++j) {
      if (j == i) continue;
      const ModelMetrics& mj = configs[j];
      // Only a later configuration with exactly equal accuracy and cost marks a tie, so in a run
      // of equal configurations every one but the last by index is Tie and the last is Optimal;
      // equal pairs never dominate each other.
      if (j > i && accuracy_of(mj, options) == a_i && mj.cost_per_successful_task_usd == c_i) {
        tied = true;
      }
      if (!dominates(mj, mi, options)) continue;
      // Names are kept in configuration order up to the limit and the rest only counted; with a
      // limit of 0 every dominator is counted as omitted, which still marks the configuration
      // dominated.
      if (options.dominated_by_limit && dominators.size() >= *options.dominated_by_limit) {
        ++omitted;
      } else {
        dominators.push_back(label_of(mj));
      }
    }
    if (!dominators.empty() || omitted != 0) {
      mi.is_pareto_optimal = false;
      mi.dominance_status = DominanceStatus::Dominated;
      mi.dominated_by = std::move(dominators);
      mi.dominated_by_omitted = omitted;
    } else {
      mi.is_pareto_optimal = true;
      mi.dominance_status = tied ? DominanceStatus::Tie : DominanceStatus::Optimal;
    }
  }
}

// Whether dominance can be counted instead of tested pair by pair: two objectives without the
// latency guard (so "j dominates i" is "a_j >= a_i and c_j <= c_i, not both equal"), numbers
// without NaN (which orders nothing), and a limit on the names kept.
bool can_count_dominators(const Configs& configs, const ParetoAnalysisOptions& options) {
  // Without a name limit every dominator must be named anyway, so counting saves nothing; the
  // third objective and the latency guard break the counting rule.
  if (!options.dominated_by_limit || options.enable_3d_optimization ||
      options.max_p95_duration_ms) {
    return false;
  }
  // NaN would make the accuracy sort and the cost ranks inconsistent with the pairwise test, so
  // any NaN forces the pairwise path.
  return std::none_of(configs.begin(), configs.end(), [&](const ModelMetrics& m) {
    return std::isnan(accuracy_of(m, options)) || std::isnan(m.cost_per_successful_task_usd);
  });
}

// Counts in a prefix of cost ranks (a Fenwick tree).
class RankCounts {
 public:
  // Rank r is stored at index r + 1 and slot 0 stays unused; `i & (~i + 1)` is the lowest set bit
  // of i.
  explicit RankCounts(std::size_t ranks) : counts_(ranks + 1, 0) {}
  void add(std::size_t rank) {
    for (std::size_t i = rank + 1; i < counts_.size(); i += i & (~i + 1)) ++counts_[i];
  }
  // How many added ranks are at most `rank`.
  std::uint64_t up_to(std::size_t rank) const {
    std::uint64_t total = 0;
    // Sums the prefix of ranks 0..rank: after adding ranks 0, 1 and 1, up_to(0) is 1 and up_to(1)
    // is 3.
    for (std::size_t i = rank + 1; i > 0; i -= i & (~i + 1)) total += counts_[i];
    return total;
  }

 private:
  std::vector<std::uint64_t> counts_;
};

// The same outcome as decide_dominance under a name limit, in O(n log n) plus the scans that find
// the names kept: with thousands of configurations the pairwise test is the bulk of the work. The
// number of dominators of each configuration is counted with the configurations taken by falling
// accuracy and a count over cost ranks; then the first names, in configuration order, are found
// by testing configurations only until the kept names are all found.
void decide_dominance_counted(Configs& configs, const ParetoAnalysisOptions& options) {
  // Costs become dense ranks so the tree has one slot per distinct cost: costs {0.5, 0.2, 0.5}
  // give distinct {0.2, 0.5} and ranks {1, 0, 1}.
  const std::size_t n = configs.size();
  std::vector<double> costs(n);
  for (std::size_t i = 0; i < n; ++i) costs[i] = configs[i].cost_per_successful_task_usd;
  std::vector<double> distinct_costs = costs;
  std::sort(distinct_costs.begin(), distinct_costs.end());
  distinct_costs.erase(std::unique(distinct_costs.begin(), distinct_costs.end()),
                       distinct_costs.end());
  std::vector<std::size_t> rank(n);
  for (std::size_t i = 0; i < n; ++i) {
    rank[i] = static_cast<std::size_t>(
        std::lower_bound(distinct_costs.begin(), distinct_costs.end(), costs[i]) -
        distinct_costs.begin());
  }

  // By falling accuracy, then rising cost rank, then position: configurations of equal accuracy
  // and cost stand together, in configuration order.
  Indices order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Position as the last key makes equal-rank runs inside an accuracy group appear in
  // configuration order, which the tie rule below needs.
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const double ax = accuracy_of(configs[x], options);
    const double ay = accuracy_of(configs[y], options);
    if (ax != ay) return ax > ay;
    if (rank[x] != rank[y]) return rank[x] < rank[y];
    return x < y;
  });

  std::vector<std::uint64_t> dominator_count(n, 0);
  std::vector<bool> tied(n, false);
  RankCounts counts(distinct_costs.size());
  // Groups are taken by falling accuracy, so when a group is counted the tree holds every
  // configuration at least as accurate.
  for (std::size_t group = 0; group < n;) {
    const double accuracy = accuracy_of(configs[order[group]], options);
    std::size_t end = group;
    while (end < n && accuracy_of(configs[order[end]], options) == accuracy) ++end;
    // The whole group is added before any member is counted, so equally accurate but cheaper
    // configurations count as dominators.
    for (std::size_t k = group; k < end; ++k) counts.add(rank[order[k]]);
    // Every configuration at least as accurate and at most as costly dominates, except those
    // equal on both (the configuration itself among them).
    for (std::size_t k = group; k < end;) {
      std::size_t same = k;
      while (same < end && rank[order[same]] == rank[order[k]]) ++same;
      // Example: a more accurate group held rank 0 and this group holds ranks [0, 1, 1]; for the
      // rank-1 pair up_to gives 4, minus the 2 equal ones, so 2 dominators, which are both rank-0
      // configurations.
      const std::uint64_t at_most = counts.up_to(rank[order[k]]);
      for (std::size_t e = k; e < same; ++e) {
        dominator_count[order[e]] = at_most - (same - k);
        // A later configuration with equal accuracy and cost makes a tie.
        tied[order[e]] = e + 1 < same;
      }
      k = same;
    }
    group = end;
  }

  const std::size_t limit = *options.dominated_by_limit;
  for (std::size_t i = 0; i < n; ++i) {
    ModelMetrics& mi = configs[i];
    if (mi.dominance_status == DominanceStatus::Dominated) continue;
    if (dominator_count[i] == 0) {
      mi.is_pareto_optimal = true;
      mi.dominance_status = tied[i] ? DominanceStatus::Tie : DominanceStatus::Optimal;
      continue;
    }
    // The scan takes dominators in configuration order, so it finds the same first names as
    // decide_dominance and stops once the kept names are found; with a limit of 0 no configuration
    // is tested.
    const std::uint64_t wanted = std::min<std::uint64_t>(limit, dominator_count[i]);
    std::vector<std::string> dominators;
    for (std::size_t j = 0; j < n && dominators.size() < wanted; ++j) {
      if (j != i && dominates(configs[j], mi, options)) dominators.push_back(label_of(configs[j]));
    }
    mi.is_pareto_optimal = false;
    mi.dominance_status = DominanceStatus::Dominated;
    // Computed before the move empties nothing: the count of all dominators minus the names kept.
    mi.dominated_by_omitted = dominator_count[i] - dominators.size();
    mi.dominated_by = std::move(dominators);
  }
}

// Ascending success rate, then ascending cost per success; a full tie (or NaN) keeps order.
Indices order_frontier(const Configs& configs) {
  // Tie and Optimal configurations both count as on the frontier.
  Indices frontier;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    if (configs[i].is_pareto_optimal) frontier.push_back(i);
  }
  // Example: (0.8, $0.05) goes before (0.9, $0.02); two at 0.8 are ordered by cost. A NaN cost
  // difference compares false, so the pair keeps its order.
  stable_merge_sort(frontier, [&configs](std::size_t candidate, std::size_t incumbent) {
    const ModelMetrics& candidate_config = configs[candidate];
    const ModelMetrics& incumbent_config = configs[incumbent];
    double difference = candidate_config.success_rate - incumbent_config.success_rate;
    if (difference == 0 || std::isnan(difference)) {
      difference = candidate_config.cost_per_successful_task_usd -
                   incumbent_config.cost_per_successful_task_usd;
    }
    return difference < 0;
  });
  return frontier;
}

void assign_marginal_costs(Configs& configs, const Indices& frontier) {
  // The first frontier member never gets a marginal cost.
  for (std::size_t k = 1; k < frontier.size(); ++k) {
    const ModelMetrics& p = configs[frontier[k - 1]];
    ModelMetrics& q = configs[frontier[k]];
    // Gain in percentage points: from (0.80, $0.10) to (0.85, $0.20), gain 5 and marginal cost
    // $0.02 per point. Equal or NaN gains leave the field unset.
    const double gain = (q.success_rate - p.success_rate) * kPercent;
    if (!(gain > 0)) continue;
    const double marginal =
        (q.cost_per_successful_task_usd - p.cost_per_successful_task_usd) / gain;
    q.marginal_cost_per_accuracy_gain = round_to_decimals(marginal, kMarginalCostDecimals);
  }
}

// The interior frontier member where the cost slope rises the most.
std::optional<std::size_t> find_knee_point(const Configs& configs, const Indices& frontier) {
  if (frontier.empty()) return std::nullopt;
  // With one or two members there is no interior point, so the least successful member stands in.
  if (frontier.size() < 3) return frontier.front();
  std::optional<std::size_t> knee;
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 1; k + 1 < frontier.size(); ++k) {
    const ModelMetrics& p = configs[frontier[k - 1]];
    const ModelMetrics& q = configs[frontier[k]];
    const ModelMetrics& r = configs[frontier[k + 1]];
    // Example: p (0.70, $0.05), q (0.80, $0.06), r (0.85, $0.16) give slope_in about 0.1 and
    // slope_out about 2.0, so d is about 1.9 at q.
    const double slope_in = (q.cost_per_successful_task_usd - p.cost_per_successful_task_usd) /
                            max_or_nan(q.success_rate - p.success_rate, kMinKneeStep);
    const double slope_out = (r.cost_per_successful_task_usd - q.cost_per_successful_task_usd) /
                             max_or_nan(r.success_rate - q.success_rate, kMinKneeStep);
    const double d = slope_out - slope_in;
    // Strict comparison keeps the earliest member on equal d; if every d is NaN the knee stays
    // empty even with three or more members.
    if (d > best) {
      best = d;
      knee = frontier[k];
    }
  }
  return knee;
}

// The cheapest frontier member (per success) that meets the success-rate threshold. A
// configuration without a successful task is never recommended, even under a threshold of 0: its
// cost per successful task is infinite, and "the best cost efficiency" at 0% success means nothing.
std::optional<std::size_t> find_sweet_spot(const Configs& configs, const Indices& frontier,
                                           double threshold) {
  std::optional<std::size_t> best;
  for (std::size_t index : frontier) {
    const ModelMetrics& m = configs[index];
    // The negated test also rejects a NaN success rate.
    if (!(m.success_rate >= threshold) || m.passed_trials == 0) continue;
    // Strict comparison: among equal costs the first member in frontier order wins.
    if (!best || m.cost_per_successful_task_usd < configs[*best].cost_per_successful_task_usd) {
      best = index;
    }
  }
  return best;
}

Recommendation sweet_spot_recommendation(const Configs& configs, const Indices& frontier,
                                         std::size_t sweet_spot) {
  const ModelMetrics& recommended = configs[sweet_spot];
  // The frontier is not empty here, since the sweet spot came from it; ties on cost keep the
  // earlier member.
  std::size_t priciest = frontier.front();
  for (std::size_t index : frontier) {
    if (configs[index].cost_per_successful_task_usd >
        configs[priciest].cost_per_successful_task_usd) {
      priciest = index;
    }
  }
  const ModelMetrics& priciest_config = configs[priciest];

  Recommendation rec;
  rec.type = RecommendationType::SweetSpot;
  std::string suffix;
  // Example: recommended $0.03 against a priciest $0.12 gives round(75) = 75, "75% cheaper than"
  // the priciest.
  if (priciest_config.cost_per_successful_task_usd > 0 &&
      priciest_config.config_id != recommended.config_id) {
    const double savings = round_half_up((1 - recommended.cost_per_successful_task_usd /
                                                  priciest_config.cost_per_successful_task_usd) *
                                         kPercent);
    // A saving that rounds to 0 or below leaves both the suffix and the estimate out.
    if (savings > 0) {
      suffix = fmt::format(" \u2014 {}% cheaper than {}", number_to_text(savings),
                           label_of(priciest_config));
      rec.estimated_cost_savings_percent = savings;
    }
  }
  rec.title = fmt::format("Recommended: {}", label_of(recommended));
  rec.description = fmt::format(
      "{} delivers the best cost efficiency at {}% success rate and ${}/successful task{}.",
      label_of(recommended), to_fixed(recommended.success_rate * kPercent, 0),
      to_fixed(recommended.cost_per_successful_task_usd, 4), suffix);
  rec.suggested_config_id = recommended.config_id;
  return rec;
}

// Whether the configuration was set aside for costing more per success than the budget allows.
bool over_budget(const ModelMetrics& m, const ParetoAnalysisOptions& options) {
  // Repeats apply_budget_ceiling's test so the text names the reason that set the configuration
  // aside.
  return options.max_cost_per_task_usd &&
         m.cost_per_successful_task_usd > *options.max_cost_per_task_usd;
}

// Whether the configuration was set aside for holding fewer trials than the sample floor.
bool under_sample_floor(const ModelMetrics& m, const ParetoAnalysisOptions& options) {
  return options.min_sample_size && m.total_trials < *options.min_sample_size;
}

Recommendation eliminate_recommendation(const ModelMetrics& dominated,
                                        const ParetoAnalysisOptions& options) {
  // Joins the kept dominator names with ", "; empty when there is no list.
  const std::string list = dominated.dominated_by
                               ? fmt::format("{}", fmt::join(*dominated.dominated_by, ", "))
                               : std::string();
  Recommendation rec;
  rec.type = RecommendationType::Eliminate;
  rec.title = fmt::format("Eliminate Dominated Config: {}", label_of(dominated));
  // Checked before the sample floor because the budget reason, applied second, overwrote the
  // sample reason in dominated_by.
  if (over_budget(dominated, options)) {
    // Nothing needs to dominate a configuration over the budget: its own cost puts it out.
    const double cost = dominated.cost_per_successful_task_usd;
    const std::string ceiling = to_fixed(*options.max_cost_per_task_usd, 4);
    // Without a successful task the cost per successful task is infinite: say why instead.
    rec.description =
        std::isinf(cost)
            ? fmt::format(
                  "{} is over the budget: it has no successful task, against a ceiling "
                  "of ${} per successful task.",
                  label_of(dominated), ceiling)
            : fmt::format(
                  "{} is over the budget: ${} per successful task against a ceiling of "
                  "${}.",
                  label_of(dominated), to_fixed(cost, 4), ceiling);
  } else if (under_sample_floor(dominated, options)) {
    // Too few trials says nothing of its cost or reliability: say what set it aside.
    rec.description = fmt::format(
        "{} has too few trials to judge: {} against a minimum sample of {}. Evaluate it on more "
        "tasks before comparing it.",
        label_of(dominated), dominated.total_trials, *options.min_sample_size);
  } else {
    rec.description = fmt::format(
        "{} is mathematically dominated by [{}{}]. You are paying more per successful task for "
        "lower or identical reliability.",
        label_of(dominated), list, omitted_dominators_note(dominated));
  }
  rec.current_config_id = dominated.config_id;
  // Takes the text before the first ", ", so "A, B" gives "A", a single entry is taken whole (a
  // set-aside reason included), and no list gives an empty id.
  rec.suggested_config_id = list.substr(0, list.find(", "));
  return rec;
}

std::optional<Recommendation> downgrade_recommendation(const Configs& configs,
                                                       const Indices& frontier) {
  // The last member is the most successful (costliest on equal rates), the one before it the
  // runner-up.
  if (frontier.size() < 2) return std::nullopt;
  const ModelMetrics& top = configs[frontier[frontier.size() - 1]];
  const ModelMetrics& runner_up = configs[frontier[frontier.size() - 2]];
  const double gap = top.success_rate - runner_up.success_rate;
  double denominator = runner_up.cost_per_successful_task_usd;
  // A zero or NaN runner-up cost is replaced so the ratio stays finite.
  if (denominator == 0 || std::isnan(denominator)) denominator = kZeroCostStandIn;
  // Example: top at 0.92 and $0.05, runner-up at 0.90 and $0.02: gap 0.02, ratio 2.5, so it is
  // advised with savings round(60) = 60. A NaN gap or ratio fails the test.
  if (!(gap <= kDowngradeMaxGap &&
        top.cost_per_successful_task_usd / denominator >= kDowngradeMinCostRatio)) {
    return std::nullopt;
  }
  const double savings = round_half_up(
      (1 - runner_up.cost_per_successful_task_usd / top.cost_per_successful_task_usd) * kPercent);
  Recommendation rec;
  rec.type = RecommendationType::Downgrade;
  rec.title = fmt::format("Cost Optimization Opportunity: Switch from {} to {}", label_of(top),
                          label_of(runner_up));
  rec.description = fmt::format(
      "Switching to {} saves ~{}% on cost-per-successful-task with only a {}% delta in task "
      "success rate.",
      label_of(runner_up), number_to_text(savings), to_fixed(gap * kPercent, 1));
  rec.current_config_id = top.config_id;
  rec.suggested_config_id = runner_up.config_id;
  rec.estimated_cost_savings_percent = savings;
  // Negative, since the suggestion moves to the less successful configuration.
  rec.estimated_success_rate_delta_percent = -(gap * kPercent);
  return rec;
}

Recommendation upgrade_recommendation(const ModelMetrics& below_sla,
                                      const ModelMetrics& recommended, double threshold) {
  // Positive: the caller passes only configurations below the threshold, and the sweet spot meets
  // it.
  const double gain = recommended.success_rate - below_sla.success_rate;
  Recommendation rec;
  rec.type = RecommendationType::Upgrade;
  rec.title = fmt::format("Upgrade {} to {}", label_of(below_sla), label_of(recommended));
  rec.description = fmt::format(
      "{} achieves {}% success (below {}% SLA). Upgrading to {} gains +{}% success rate and meets "
      "your SLA threshold.",
      label_of(below_sla), to_fixed(below_sla.success_rate * kPercent, 0),
      to_fixed(threshold * kPercent, 0), label_of(recommended), to_fixed(gain * kPercent, 1));
  rec.current_config_id = below_sla.config_id;
  rec.suggested_config_id = recommended.config_id;
  rec.estimated_success_rate_delta_percent = gain * kPercent;
  return rec;
}

Recommendation sample_size_recommendation(const ModelMetrics& m) {
  Recommendation rec;
  rec.type = RecommendationType::SampleSizeWarning;
  rec.title = fmt::format("Low sample size: {}", label_of(m));
  rec.description = fmt::format(
      "{} has only {} trials, so its success rate could be as low as {}% (95% lower bound). Treat "
      "recommendations involving it as preliminary; run at least 30 trials per configuration.",
      label_of(m), m.total_trials,
      number_to_text(round_half_up(m.success_rate_wilson_lower * kPercent)));
  rec.current_config_id = m.config_id;
  rec.suggested_config_id = m.config_id;
  return rec;
}

std::vector<Recommendation> write_recommendations(const ParetoResult& result,
                                                  const ParetoAnalysisOptions& options) {
  const double threshold = options.effective_min_success_rate();
  const Configs& configs = result.all_configurations;
  // Order of the list: sweet spot, eliminations in configuration order, downgrade, upgrades,
  // sample-size warnings.
  std::vector<Recommendation> recs;
  if (result.sweet_spot) {
    recs.push_back(sweet_spot_recommendation(configs, result.frontier, *result.sweet_spot));
  }
  for (const ModelMetrics& m : configs) {
    // Every configuration off the frontier, set aside or dominated, gets one.
    if (!m.is_pareto_optimal) recs.push_back(eliminate_recommendation(m, options));
  }
  if (auto downgrade = downgrade_recommendation(configs, result.frontier)) {
    recs.push_back(std::move(*downgrade));
  }
  if (result.sweet_spot) {
    const ModelMetrics& recommended = configs[*result.sweet_spot];
    // Upgrades need a sweet spot to point to and go only to configurations off the frontier.
    const double band_floor = -kUpgradeBand + threshold;
    for (const ModelMetrics& m : configs) {
      if (!m.is_pareto_optimal && band_floor <= m.success_rate && m.success_rate < threshold) {
        recs.push_back(upgrade_recommendation(m, recommended, threshold));
      }
    }
  }
  for (const ModelMetrics& m : configs) {
    if (m.sample_size_adequacy == SampleSizeAdequacy::PreliminaryLowSample) {
      recs.push_back(sample_size_recommendation(m));
    }
  }
  return recs;
}

// The first index after a stable merge sort of all indices, where `before(candidate, incumbent)`
// says that the candidate goes strictly first; so equal or incomparable configurations keep their
// order.
template <class Before>
std::size_t first_after_sort(std::size_t count, Before before) {
  // Sorts all indices only to take the first; count is never 0, since frontier_analysis_of_metrics
  // returns early on empty input.
  Indices order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  stable_merge_sort(order, before);
  return order.front();
}

void pick_summary(ParetoResult& result) {
  const Configs& configs = result.all_configurations;
  const std::size_t count = configs.size();
  result.highest_accuracy =
      first_after_sort(count, [&configs](std::size_t candidate, std::size_t incumbent) {
        // The candidate goes first when its success rate is higher; NaN differences compare false,
        // so equal or NaN rates leave the lower index first.
        return configs[incumbent].success_rate - configs[candidate].success_rate < 0;
      });
  result.lowest_cost = first_after_sort(count, [&configs](std::size_t candidate,
                                                          std::size_t incumbent) {
    // By average cost per task, not per successful task, unlike maximum_yield below.
    return configs[candidate].avg_cost_per_task_usd - configs[incumbent].avg_cost_per_task_usd < 0;
  });
  result.maximum_yield =
      first_after_sort(count, [&configs](std::size_t candidate, std::size_t incumbent) {
        return configs[candidate].cost_per_successful_task_usd -
                   configs[incumbent].cost_per_successful_task_usd <
               0;
      });
}

}  // namespace

std::string_view to_text(RecommendationType type) {
  switch (type) {
    case RecommendationType::Upgrade:
      return "UPGRADE";
    case RecommendationType::Downgrade:
      return "DOWNGRADE";
    case RecommendationType::Eliminate:
      return "ELIMINATE";
    case RecommendationType::SweetSpot:
      return "SWEET_SPOT";
    case RecommendationType::KneePoint:
      return "KNEE_POINT";
    case RecommendationType::SampleSizeWarning:
      return "SAMPLE_SIZE_WARNING";
  }
  // Reached only for a value outside the listed enumerators.
  return "SWEET_SPOT";
}

ParetoResult frontier_analysis_of_metrics(std::vector<ModelMetrics> metrics,
                                          const ParetoAnalysisOptions& options) {
  ParetoResult result;
  result.all_configurations = std::move(metrics);
  Configs& configs = result.all_configurations;
  // Empty input leaves every pick, count and list empty or zero.
  if (configs.empty()) return result;

  apply_sample_floor(configs, options);
  // Must follow the sample floor so a configuration failing both keeps the budget reason that
  // eliminate_recommendation and set_aside_over_budget expect.
  apply_budget_ceiling(configs, options);
  if (can_count_dominators(configs, options)) {
    decide_dominance_counted(configs, options);
  } else {
    decide_dominance(configs, options);
  }
  // The frontier needs dominance decided; marginal costs, knee and sweet spot need the ordered
  // frontier.
  result.frontier = order_frontier(configs);
  assign_marginal_costs(configs, result.frontier);
  result.knee_point = find_knee_point(configs, result.frontier);
  const double threshold = options.effective_min_success_rate();
  result.sweet_spot = find_sweet_spot(configs, result.frontier, threshold);
  // Reads result.frontier and result.sweet_spot, so it must run after both are stored.
  result.recommendations = write_recommendations(result, options);
  pick_summary(result);

  result.total_evaluated = configs.size();
  result.optimal_count = result.frontier.size();
  // Set-aside configurations count as dominated.
  result.dominated_count = result.total_evaluated - result.optimal_count;
  return result;
}

ParetoResult compute_frontier_analysis(std::span<const EvalTrial> trials,
                                       const ParetoAnalysisOptions& options) {
  return frontier_analysis_of_metrics(build_config_metrics(trials), options);
}

bool set_aside_over_budget(const ModelMetrics& metrics) {
  // True only for a list holding exactly the marker, so a normal dominator list never matches.
  return metrics.dominated_by && metrics.dominated_by->size() == 1 &&
         metrics.dominated_by->front() == kBudgetCeilingMarker;
}

std::string omitted_dominators_note(const ModelMetrics& metrics) {
  if (metrics.dominated_by_omitted == 0) return {};
  // With 3 omitted dominators this gives " and 3 more".
  return fmt::format(" and {} more", metrics.dominated_by_omitted);
}

}  // namespace korvex
