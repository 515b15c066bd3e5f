#pragma once

// The argument records of the command line: one record per subcommand, filled
// from a successful parse, and the value enumerations that options take.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ci/baseline_save_plan.h"
#include "ci/gating_mode.h"
#include "importers/input_format.h"

namespace korvex {

// When `ci` posts or updates its pull-request comment.
enum class PrCommentMode { Auto, Always, Never };

// Where the comparison baseline of `ci` comes from.
enum class BaselineMode { None, File, Auto };

struct AnalyzeArgs {
  std::vector<std::string> files;
  InputFormat format = InputFormat::Auto;
  std::optional<double> min_acc;
  std::optional<double> max_cost;
  bool three_d = false;
  bool confidence = false;
  std::optional<std::uint64_t> min_sample;
  bool json = false;
  bool reprice = false;
  std::optional<std::string> as_of;
  bool by_step = false;
  std::optional<std::string> pricing_file;

  bool operator==(const AnalyzeArgs&) const = default;
};

struct GateArgs {
  std::vector<std::string> files;
  std::string config;
  InputFormat format = InputFormat::Auto;
  double min_acc = 0;
  std::optional<double> max_cost_per_success;
  std::optional<std::string> baseline;
  std::optional<std::string> baseline_config;
  InputFormat baseline_format = InputFormat::Auto;
  double accuracy_margin = 0;
  double cost_margin = 0;
  bool strict = false;
  bool allow_missing_baseline = false;
  std::optional<std::string> anchor;
  double anchor_accuracy_margin = 0;
  double anchor_cost_margin = 0;
  bool reprice = false;
  std::optional<std::string> as_of;
  std::optional<GatingMode> gating_mode;
  bool informational = false;
  std::optional<std::string> pricing_file;

  bool operator==(const GateArgs&) const = default;
};

struct CiArgs {
  std::vector<std::string> files;
  InputFormat format = InputFormat::Auto;
  double min_acc = 0;
  std::optional<double> max_cost_per_success;
  std::optional<std::string> config;
  std::optional<BaselineMode> baseline;
  std::optional<std::string> baseline_file;
  std::string baseline_suite;
  std::optional<std::string> baseline_config;
  double accuracy_margin = 0;
  double cost_margin = 0;
  bool strict = false;
  bool save_baseline = false;
  std::optional<BaselineStrategy> baseline_strategy;
  std::uint64_t min_trials = 0;
  std::optional<std::uint64_t> expected_tasks;
  std::optional<std::string> status_file;
  PrCommentMode pr_comment = PrCommentMode::Auto;
  std::optional<std::string> report;
  bool reprice = false;
  std::optional<std::string> as_of;
  std::optional<GatingMode> gating_mode;
  bool informational = false;
  std::optional<std::string> pricing_file;

  bool operator==(const CiArgs&) const = default;
};

struct PricingArgs {
  std::optional<std::string> file;
  bool sync = false;
  std::optional<std::string> source;
  std::optional<std::string> as_of;
  bool json = false;

  bool operator==(const PricingArgs&) const = default;
};

struct PricingGpuArgs {
  std::string cluster;
  std::string model;
  double hourly_cost = 0;
  double tokens_per_sec = 0;
  double utilization = 0;
  std::string provider;
  std::string file;

  bool operator==(const PricingGpuArgs&) const = default;
};

struct PricingSetArgs {
  std::string model;
  std::string provider;
  double prompt = 0;
  double completion = 0;
  std::optional<double> cached;
  std::optional<double> reasoning;
  std::int64_t context = 0;
  std::string file;

  bool operator==(const PricingSetArgs&) const = default;
};

struct WatchArgs {
  std::string results;
  // The wrapped evaluation command and its own arguments; empty when `watch`
  // only reads the results file once.
  std::vector<std::string> command;
  std::optional<std::string> reference;
  std::optional<double> min_acc;
  std::optional<double> max_cost_per_success;
  std::optional<double> max_spend;
  InputFormat reference_format = InputFormat::Auto;
  std::optional<std::string> baseline_config;
  std::optional<std::string> config;
  InputFormat format = InputFormat::Auto;
  std::optional<std::uint64_t> total_tasks;
  double alpha = 0;
  std::uint64_t min_tasks = 0;
  bool stop_when_better = false;
  std::uint64_t interval = 0;
  bool json = false;
  std::optional<std::string> status_file;

  bool operator==(const WatchArgs&) const = default;
};

struct PruneSuiteArgs {
  std::vector<std::string> eval_files;
  std::optional<std::string> out;
  double min_pass = 0;
  double max_pass = 0;
  bool by_entropy = true;
  std::uint64_t min_trials = 0;
  InputFormat format = InputFormat::Auto;
  bool json = false;

  bool operator==(const PruneSuiteArgs&) const = default;
};

// The baseline store options that every `baseline` subcommand accepts.
struct StoreArgs {
  std::string suite;
  std::string branch;
  std::string remote;

  bool operator==(const StoreArgs&) const = default;
};

struct BaselineSaveArgs {
  std::string results;
  std::optional<std::string> sha;
  InputFormat format = InputFormat::Auto;
  std::string strategy;
  std::uint64_t min_trials = 0;
  std::optional<std::string> status_file;
  std::optional<std::uint64_t> expected_tasks;
  StoreArgs store;

  bool operator==(const BaselineSaveArgs&) const = default;
};

struct BaselineFetchArgs {
  std::string out;
  std::optional<std::string> base;
  std::uint64_t combine = 0;
  std::uint64_t max_depth = 0;
  bool pinned = false;
  bool allow_missing = false;
  StoreArgs store;

  bool operator==(const BaselineFetchArgs&) const = default;
};

struct BaselinePromoteArgs {
  std::string from_sha;
  std::string to;
  std::optional<std::string> from_suite;
  StoreArgs store;

  bool operator==(const BaselinePromoteArgs&) const = default;
};

struct BaselinePinArgs {
  std::string sha;
  StoreArgs store;

  bool operator==(const BaselinePinArgs&) const = default;
};

struct BaselineListArgs {
  StoreArgs store;

  bool operator==(const BaselineListArgs&) const = default;
};

struct BaselinePruneArgs {
  // Signed so that a negative count reaches the handler's own check.
  std::int64_t keep = 0;
  bool dry_run = false;
  StoreArgs store;

  bool operator==(const BaselinePruneArgs&) const = default;
};

struct BaselineShowArgs {
  std::string reference;
  bool json = false;
  StoreArgs store;

  bool operator==(const BaselineShowArgs&) const = default;
};

struct BaselineDiffArgs {
  std::string sha_a;
  std::string sha_b;
  std::optional<std::string> config;
  double accuracy_margin = 0;
  double cost_margin = 0;
  StoreArgs store;

  bool operator==(const BaselineDiffArgs&) const = default;
};

// The `baseline` subcommands, in the order of the help listing.
using BaselineCommand =
    std::variant<BaselineSaveArgs, BaselineFetchArgs, BaselinePromoteArgs, BaselinePinArgs,
                 BaselineListArgs, BaselinePruneArgs, BaselineShowArgs, BaselineDiffArgs>;

struct BaselineArgs {
  BaselineCommand command;

  bool operator==(const BaselineArgs&) const = default;
};

// One variant per subcommand, in the order of the help listing and of the
// dispatch.
using CliCommand = std::variant<AnalyzeArgs, GateArgs, CiArgs, PricingArgs, PricingGpuArgs,
                                PricingSetArgs, WatchArgs, BaselineArgs, PruneSuiteArgs>;

struct Cli {
  CliCommand command;

  bool operator==(const Cli&) const = default;
};

}  // namespace korvex
