#include "analysis/config_metrics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <utility>

#include <boost/json/array.hpp>

#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/stable_sort.h"

namespace korvex {
namespace {

// z of the two-sided 95% interval, to five decimals, as the published bounds were computed.
constexpr double kWilsonZ = 1.95996;
constexpr double kMedianQuantile = 0.5;
constexpr double kP95Quantile = 0.95;
constexpr std::uint64_t kRobustSampleSize = 30;
constexpr std::uint64_t kSufficientSampleSize = 10;
constexpr std::string_view kUnknownErrorCategory = "UNKNOWN";

std::size_t nearest_rank_index(std::size_t count, double q) {
  const double position = std::floor(q * static_cast<double>(count));
  std::size_t index = 0;
  if (position > 0) index = static_cast<std::size_t>(position);
  // q below 1 never reaches the end; the clamp only guards q >= 1.
  return index < count ? index : count - 1;
}

// Whether `<` is a strict weak order on the values and equal values are identical bit for bit
// (no NaN, no zero of either sign), so that any correct sort or selection gives exactly the
// elements the stable merge sort would put at each position.
bool orders_plainly(const std::vector<double>& values) {
  return std::none_of(values.begin(), values.end(),
                      [](double v) { return std::isnan(v) || v == 0; });
}

// LSD radix sort of doubles that order plainly. Each value maps to an unsigned key that orders
// as the double does (negatives flipped whole, positives with the sign bit set); digits on
// which every key agrees are skipped.
void radix_sort_plain(std::vector<double>& values) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kPasses = (64 + kDigitBits - 1) / kDigitBits;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  const std::size_t n = values.size();
  std::vector<std::uint64_t> keys(n), scratch(n);
  std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(values[i]);
    const std::uint64_t key = (bits & kSignBit) ? ~bits : (bits | kSignBit);
    keys[i] = key;
    for (std::size_t p = 0; p < kPasses; ++p)
      ++counts[p][(key >> (p * kDigitBits)) & (kBuckets - 1)];
  }
  for (std::size_t p = 0; p < kPasses; ++p) {
    auto& c = counts[p];
    if (std::find(c.begin(), c.end(), n) != c.end()) continue;  // one digit value: nothing moves
    std::size_t offset = 0;
    for (std::size_t& bucket : c) offset += std::exchange(bucket, offset);
    for (const std::uint64_t key : keys)
      scratch[c[(key >> (p * kDigitBits)) & (kBuckets - 1)]++] = key;
    keys.swap(scratch);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t key = keys[i];
    values[i] = std::bit_cast<double>((key & kSignBit) ? (key ^ kSignBit) : ~key);
  }
}

// The nearest-rank median and 95th percentile of non-empty values, as read from the ascending
// sort; the values are reordered.
std::pair<double, double> median_and_p95(std::vector<double>& values) {
  const std::size_t i50 = nearest_rank_index(values.size(), kMedianQuantile);
  const std::size_t i95 = nearest_rank_index(values.size(), kP95Quantile);
  if (!orders_plainly(values)) {
    stable_merge_sort(values, [](double a, double b) { return a < b; });
    return {values[i50], values[i95]};
  }
  // Selection is enough: i50 <= i95, and everything before i95 is then no larger than it.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i95), values.end());
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(i50),
                   values.begin() + static_cast<std::ptrdiff_t>(i95));
  return {values[i50], values[i95]};
}

// Adds a token count unless it is absent or not a number.
void add_tokens(double& total, const std::optional<double>& count) {
  if (count && !std::isnan(*count)) total += *count;
}

std::optional<double> nonzero_total(double total) {
  if (total != 0) return total;
  return std::nullopt;
}

// Failures per category in order of first failure. The categories are views of the trials'
// texts (which outlive the tally). Configurations see a handful of categories, so a short list
// is searched directly and a hash index is built only once it grows.
class ErrorTally {
 public:
  void add(std::string_view category) { ++counts_[index_of(category)].second; }

  bool empty() const { return counts_.empty(); }

  ErrorBreakdown to_breakdown() const {
    ErrorBreakdown breakdown;
    breakdown.reserve(counts_.size());
    for (const auto& [category, count] : counts_) breakdown.emplace_back(category, count);
    return breakdown;
  }

 private:
  static constexpr std::size_t kLinearLimit = 16;

  std::size_t index_of(std::string_view category) {
    if (index_.empty()) {
      for (std::size_t i = 0; i < counts_.size(); ++i) {
        if (counts_[i].first == category) return i;
      }
      counts_.emplace_back(category, 0);
      if (counts_.size() > kLinearLimit) {
        for (std::size_t i = 0; i < counts_.size(); ++i) index_.emplace(counts_[i].first, i);
      }
      return counts_.size() - 1;
    }
    const auto [it, inserted] = index_.try_emplace(category, counts_.size());
    if (inserted) counts_.emplace_back(category, 0);
    return it->second;
  }

  std::vector<std::pair<std::string_view, std::uint64_t>> counts_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

TrialFigures figures_of(const EvalTrial& trial) {
  return {trial.config_id,
          trial.config_name,
          trial.model,
          trial.provider,
          view_of(trial.prompt_version),
          view_of(trial.error_category),
          trial.cost_usd,
          trial.passed,
          trial.duration_ms,
          trial.prompt_tokens,
          trial.completion_tokens,
          trial.cached_tokens,
          trial.reasoning_tokens};
}

// The running totals of one configuration, fed its trials in input order.
struct ConfigAccumulator {
  TrialFigures first;
  std::uint64_t trials = 0;
  std::uint64_t passed = 0;
  double total_cost = 0;
  double prompt = 0, completion = 0, cached = 0, reasoning = 0;
  std::vector<double> durations;
  ErrorTally errors;

  void add(const TrialFigures& trial) {
    ++trials;
    total_cost += trial.cost_usd;
    if (trial.passed) {
      ++passed;
    } else {
      errors.add(trial.error_category.value_or(kUnknownErrorCategory));
    }
    if (trial.duration_ms) durations.push_back(*trial.duration_ms);
    add_tokens(prompt, trial.prompt_tokens);
    add_tokens(completion, trial.completion_tokens);
    add_tokens(cached, trial.cached_tokens);
    add_tokens(reasoning, trial.reasoning_tokens);
  }

  ModelMetrics finish() {
    ModelMetrics m;
    m.config_id = first.config_id;
    m.config_name = first.config_name;
    m.model = first.model;
    m.provider = first.provider;
    if (first.prompt_version) m.prompt_version.emplace(*first.prompt_version);
    const double n = static_cast<double>(trials);
    m.total_trials = trials;
    m.passed_trials = passed;
    m.success_rate = static_cast<double>(passed) / n;
    m.success_rate_wilson_lower = wilson_lower_bound(m.success_rate, trials);
    m.sample_size_adequacy = sample_size_adequacy_for(trials);
    m.total_cost_usd = total_cost;
    m.avg_cost_per_task_usd = total_cost / n;
    if (passed > 0) {
      m.cost_per_successful_task_usd = total_cost / static_cast<double>(passed);
    } else if (total_cost > 0) {
      m.cost_per_successful_task_usd = std::numeric_limits<double>::infinity();
    }
    if (!durations.empty()) {
      const auto [p50, p95] = median_and_p95(durations);
      m.p50_duration_ms = p50;
      m.p95_duration_ms = p95;
    }
    m.total_prompt_tokens = nonzero_total(prompt);
    m.total_completion_tokens = nonzero_total(completion);
    m.total_cached_tokens = nonzero_total(cached);
    m.total_reasoning_tokens = nonzero_total(reasoning);
    if (!errors.empty()) m.error_breakdown = errors.to_breakdown();
    return m;
  }
};

}  // namespace

std::string_view to_text(SampleSizeAdequacy adequacy) {
  switch (adequacy) {
    case SampleSizeAdequacy::Robust:
      return "ROBUST";
    case SampleSizeAdequacy::Sufficient:
      return "SUFFICIENT";
    case SampleSizeAdequacy::PreliminaryLowSample:
      return "PRELIMINARY_LOW_SAMPLE";
  }
  return "PRELIMINARY_LOW_SAMPLE";
}

std::string_view to_text(DominanceStatus status) {
  switch (status) {
    case DominanceStatus::Optimal:
      return "OPTIMAL";
    case DominanceStatus::Dominated:
      return "DOMINATED";
    case DominanceStatus::Tie:
      return "TIE";
  }
  return "OPTIMAL";
}

SampleSizeAdequacy sample_size_adequacy_for(std::uint64_t trial_count) {
  if (trial_count >= kRobustSampleSize) return SampleSizeAdequacy::Robust;
  if (trial_count >= kSufficientSampleSize) return SampleSizeAdequacy::Sufficient;
  return SampleSizeAdequacy::PreliminaryLowSample;
}

struct ConfigMetricsBuilder::State {
  // Configurations open at their first trial, and each keeps its trials' order, so sums come
  // out as if taken per configuration from 0. Keys view the trials' own texts; consecutive
  // trials of one configuration skip the hash lookup.
  std::vector<ConfigAccumulator> configs;
  std::unordered_map<std::string_view, std::size_t> index_of;
  ConfigAccumulator* current = nullptr;
  std::string_view current_key;
};

ConfigMetricsBuilder::ConfigMetricsBuilder() : state_(std::make_unique<State>()) {}

ConfigMetricsBuilder::~ConfigMetricsBuilder() = default;

void ConfigMetricsBuilder::add(const TrialFigures& trial) {
  State& state = *state_;
  const std::string_view key = trial.config_id;
  if (state.current == nullptr || key != state.current_key) {
    const auto [it, inserted] = state.index_of.try_emplace(key, state.configs.size());
    if (inserted) {
      state.configs.emplace_back();
      state.configs.back().first = trial;
    }
    state.current = &state.configs[it->second];
    state.current_key = key;
  }
  state.current->add(trial);
}

std::vector<ModelMetrics> ConfigMetricsBuilder::finish() {
  std::vector<ModelMetrics> metrics;
  metrics.reserve(state_->configs.size());
  for (ConfigAccumulator& config : state_->configs) metrics.push_back(config.finish());
  return metrics;
}

std::vector<ModelMetrics> build_config_metrics(std::span<const EvalTrial> trials) {
  ConfigMetricsBuilder builder;
  for (const EvalTrial& trial : trials) builder.add(figures_of(trial));
  return builder.finish();
}

void sort_ascending(std::vector<double>& values) {
  // Below this size a comparison sort is as quick as the radix passes.
  constexpr std::size_t kRadixMinimum = 512;
  if (orders_plainly(values)) {
    if (values.size() < kRadixMinimum) {
      std::sort(values.begin(), values.end());
    } else {
      radix_sort_plain(values);
    }
  } else {
    stable_merge_sort(values, [](double a, double b) { return a < b; });
  }
}

double wilson_lower_bound(double p, std::uint64_t n) {
  const double z = kWilsonZ;
  const double z2 = z * z;
  const double count = static_cast<double>(n);
  const double center = p + z2 / (2 * count);
  const double margin = z * std::sqrt(z2 / (4 * count * count) + p * (1 - p) / count);
  double lower = (center - margin) / (1 + z2 / count);
  if (std::isfinite(lower)) lower = round_to_decimals(lower, 4);
  // Rounding a tiny negative bound yields -0; a plain +0 is the floor (NaN is raised too).
  if (!(lower > 0)) return 0.0;
  return lower;
}

double nearest_rank(std::span<const double> ascending, double q) {
  return ascending[nearest_rank_index(ascending.size(), q)];
}

boost::json::object config_metrics_to_json(const ModelMetrics& m) {
  boost::json::object obj;
  obj["configId"] = m.config_id;
  obj["configName"] = m.config_name;
  obj["model"] = m.model;
  obj["provider"] = m.provider;
  add_optional_text_field(obj, "promptVersion", m.prompt_version);
  obj["totalTrials"] = m.total_trials;
  obj["passedTrials"] = m.passed_trials;
  add_number_field(obj, "successRate", m.success_rate);
  add_number_field(obj, "successRateWilsonLower", m.success_rate_wilson_lower);
  obj["sampleSizeAdequacy"] = to_text(m.sample_size_adequacy);
  add_number_field(obj, "totalCostUsd", m.total_cost_usd);
  add_number_field(obj, "avgCostPerTaskUsd", m.avg_cost_per_task_usd);
  add_number_field(obj, "costPerSuccessfulTaskUsd", m.cost_per_successful_task_usd);
  add_optional_number_field(obj, "p50DurationMs", m.p50_duration_ms);
  add_optional_number_field(obj, "p95DurationMs", m.p95_duration_ms);
  add_optional_number_field(obj, "totalPromptTokens", m.total_prompt_tokens);
  add_optional_number_field(obj, "totalCompletionTokens", m.total_completion_tokens);
  add_optional_number_field(obj, "totalCachedTokens", m.total_cached_tokens);
  add_optional_number_field(obj, "totalReasoningTokens", m.total_reasoning_tokens);
  obj["isParetoOptimal"] = m.is_pareto_optimal;
  obj["dominanceStatus"] = to_text(m.dominance_status);
  if (m.error_breakdown) {
    boost::json::object breakdown;
    for (const auto& [category, count] : *m.error_breakdown) breakdown[category] = count;
    obj["errorBreakdown"] = std::move(breakdown);
  }
  if (m.dominated_by) {
    boost::json::array labels;
    for (const std::string& label : *m.dominated_by) labels.emplace_back(label);
    obj["dominatedBy"] = std::move(labels);
  }
  add_optional_number_field(obj, "marginalCostPerAccuracyGain", m.marginal_cost_per_accuracy_gain);
  return obj;
}

std::string cost_per_success_text(double usd) {
  return std::isfinite(usd) ? "$" + to_fixed(usd, 4) : "no success";
}

}  // namespace korvex
