#pragma once

// The early-stop monitor's incremental state: the running tallies, the integration grids and the
// memo of integrals that let observe_trial evaluate without walking every task again. Internal to
// early_stop.cpp (and its tests); callers use analysis/early_stop.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "analysis/early_stop.h"

namespace korvex {

// The candidate's standing against one reference configuration, kept up to date as candidate
// tasks arrive, with the Bayes factors of its current discordant counts.
struct ComparisonTally {
  std::uint64_t paired_tasks = 0;
  std::uint64_t candidate_passes = 0;
  std::uint64_t reference_passes = 0;
  std::uint64_t discordant_against = 0;
  std::uint64_t discordant_favor = 0;
  double reference_cost_sum = 0;  // in candidate task order
  double bayes_factor_worse = 0;
  double bayes_factor_better = 0;
};

struct DiscordanceKey {
  std::uint64_t c = 0;
  std::uint64_t d = 0;

  bool operator==(const DiscordanceKey&) const = default;
};

struct DiscordanceKeyHash {
  std::size_t operator()(const DiscordanceKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.c * 0x9E3779B97F4A7C15ull ^ key.d);
  }
};

// ln(x) and ln(1 - x) at the 2001 points of the integration grid over [a, b], so that repeated
// integrals over the same interval take no logarithm.
struct LogBetaGrid {
  double a = 0;
  double b = 0;
  double h = 0;
  std::vector<double> log_x;
  std::vector<double> log_one_minus_x;
};

// Running figures that observe_trial keeps in step with the recorded trials, so that an
// evaluation reads them instead of walking every candidate task again. Each figure is summed in
// the same order as a walk would sum it, so the results are bit-identical.
struct EarlyStopRunningState {
  double candidate_outcome_cost_sum = 0;         // over candidate_outcomes, in their order
  std::vector<ComparisonTally> tallies;          // parallel to reference_index
  double min_accuracy_bayes_factor = 0;          // B(min_success_rate) for the current passes
  std::optional<LogBetaGrid> min_accuracy_grid;  // grid over [0, min_success_rate]
  // ln of the integral of p^c (1-p)^d over [0.5, 1], keyed by the exponents (c, d); the
  // discordant counts of all comparisons share it. Cleared when it grows large.
  std::unordered_map<DiscordanceKey, double, DiscordanceKeyHash> upper_half_memo;
};

// ln of the integral of p^c * (1-p)^d over [a, b], by composite Simpson's rule on 2000 intervals
// in log space. Points where the integrand's logarithm is not finite contribute nothing; with no
// such point left the result is -infinity.
double log_beta_integral(double a, double b, double c, double d);

// The same integral over a precomputed grid; bit-identical to log_beta_integral(grid.a, grid.b,
// c, d).
LogBetaGrid make_log_beta_grid(double a, double b);
double log_beta_integral(const LogBetaGrid& grid, double c, double d);

}  // namespace korvex
