#include "cli/command_definitions.h"

#include <algorithm>
#include <array>

namespace korvex {
namespace {

constexpr std::array<PossibleValue, 2> kBooleanValues{{{"true", ""}, {"false", ""}}};

constexpr std::string_view kFormatHelp =
    "Input format: auto, promptfoo, langsmith, braintrust, deepeval, csv, korvex";
constexpr std::string_view kPricingFileHelp =
    "Custom pricing JSON file (default: $KORVEX_PRICING_FILE or ./korvex.pricing.json)";
constexpr std::string_view kAsOfHelp =
    "Re-evaluate pricing as of this date (YYYY-MM-DD); defaults to today or trial date";
constexpr std::string_view kGatingModeHelp =
    "Gating enforcement mode: hard (exit 1 on failure), informational (exit 0, warn only), or "
    "off (skip gating)";
constexpr std::string_view kInformationalHelp =
    "Shortcut for --gating-mode informational (warn on failure, but exit 0)";
constexpr std::string_view kPricingFileToSaveHelp = "Custom pricing JSON file to save the rate to";
constexpr std::string_view kDefaultPricingFile = "./korvex.pricing.json";

std::vector<ArgumentDefinition> analyze_args() {
  return {
      {.id = "files",
       .value_name = "files",
       .required = true,
       .multiple = true,
       .help = "Evaluation results file(s), directories, or wildcard patterns"},
      {.id = "format",
       .long_name = "--format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = kFormatHelp},
      {.id = "min_acc",
       .long_name = "--min-acc",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Minimum acceptable accuracy/success rate (e.g. 0.85)"},
      {.id = "max_cost",
       .long_name = "--max-cost",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Maximum cost per task in USD"},
      {.id = "three_d",
       .long_name = "--3d",
       .kind = ValueKind::Flag,
       .help = "true 3D Pareto frontier optimization (Cost, Accuracy, Latency)"},
      {.id = "confidence",
       .long_name = "--confidence",
       .kind = ValueKind::Flag,
       .help = "use the Wilson 95% lower bound for statistical certainty"},
      {.id = "min_sample",
       .long_name = "--min-sample",
       .value_name = "number",
       .kind = ValueKind::Count,
       .help = "Minimum trial sample count threshold"},
      {.id = "json",
       .long_name = "--json",
       .kind = ValueKind::Flag,
       .help = "Output raw analysis results as JSON"},
      {.id = "reprice",
       .long_name = "--reprice",
       .kind = ValueKind::Flag,
       .help = "Recompute costUsd from token counts using the pricing catalog (+ "
               "./korvex.pricing.json)"},
      {.id = "as_of", .long_name = "--as-of", .value_name = "date", .help = kAsOfHelp},
      {.id = "by_step",
       .long_name = "--by-step",
       .kind = ValueKind::Flag,
       .help = "Break down costs and token spend by step / role across multi-step flows"},
      {.id = "pricing_file",
       .long_name = "--pricing-file",
       .value_name = "path",
       .help = kPricingFileHelp},
  };
}

std::vector<ArgumentDefinition> gate_args() {
  return {
      {.id = "files",
       .value_name = "files",
       .required = true,
       .multiple = true,
       .help = "Evaluation results file(s), directory, or pattern"},
      {.id = "config",
       .long_name = "--config",
       .value_name = "id",
       .required = true,
       .help = "Configuration ID (or name) to evaluate"},
      {.id = "format",
       .long_name = "--format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = kFormatHelp},
      {.id = "min_acc",
       .long_name = "--min-acc",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.9",
       .help = "Minimum required success rate (e.g. 0.90)"},
      {.id = "max_cost_per_success",
       .long_name = "--max-cost-per-success",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Maximum allowed Cost-per-Successful-Task ($)"},
      {.id = "baseline",
       .long_name = "--baseline",
       .value_name = "file",
       .help = "earlier results to compare against, paired by taskId (e.g. the main-branch run)"},
      {.id = "baseline_config",
       .long_name = "--baseline-config",
       .value_name = "id",
       .help = "Config in the baseline file (default: same as --config, or its only config)"},
      {.id = "baseline_format",
       .long_name = "--baseline-format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = "Baseline file format"},
      {.id = "accuracy_margin",
       .long_name = "--accuracy-margin",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.02",
       .help = "Allowed accuracy drop vs baseline before failing (e.g. 0.02 = 2pp)"},
      {.id = "cost_margin",
       .long_name = "--cost-margin",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.1",
       .help = "Allowed cost-per-success increase vs baseline (e.g. 0.10 = +10%)"},
      {.id = "strict",
       .long_name = "--strict",
       .kind = ValueKind::Flag,
       .help = "Also fail when the baseline comparison is inconclusive (not enough evidence of no "
               "regression)"},
      {.id = "allow_missing_baseline",
       .long_name = "--allow-missing-baseline",
       .kind = ValueKind::Flag,
       .help = "Skip the baseline comparison if the baseline file does not exist (first run)"},
      {.id = "anchor",
       .long_name = "--anchor",
       .value_name = "file",
       .help = "pinned anchor baseline (e.g. last release) to stop gradual drift across many PRs"},
      {.id = "anchor_accuracy_margin",
       .long_name = "--anchor-accuracy-margin",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.03",
       .help = "Allowed cumulative accuracy drop vs the anchor"},
      {.id = "anchor_cost_margin",
       .long_name = "--anchor-cost-margin",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.15",
       .help = "Allowed cumulative cost-per-success increase vs the anchor"},
      {.id = "reprice",
       .long_name = "--reprice",
       .kind = ValueKind::Flag,
       .help = "Recompute costUsd on both sides of every comparison from token counts using the "
               "effective pricing catalog (+ ./korvex.pricing.json), so a provider price change "
               "is not mistaken for a cost regression"},
      {.id = "as_of", .long_name = "--as-of", .value_name = "date", .help = kAsOfHelp},
      {.id = "gating_mode",
       .long_name = "--gating-mode",
       .value_name = "GATING_MODE",
       .kind = ValueKind::GatingMode,
       .help = kGatingModeHelp},
      {.id = "informational",
       .long_name = "--informational",
       .kind = ValueKind::Flag,
       .help = kInformationalHelp},
      {.id = "pricing_file",
       .long_name = "--pricing-file",
       .value_name = "path",
       .help = kPricingFileHelp},
  };
}

std::vector<ArgumentDefinition> ci_args() {
  return {
      {.id = "files",
       .value_name = "files",
       .required = true,
       .multiple = true,
       .help = "Evaluation results file(s), directory, or pattern"},
      {.id = "format",
       .long_name = "--format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = kFormatHelp},
      {.id = "min_acc",
       .long_name = "--min-acc",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.85",
       .help = "Minimum required success rate"},
      {.id = "max_cost_per_success",
       .long_name = "--max-cost-per-success",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Maximum allowed cost per successful task (USD)"},
      {.id = "config",
       .long_name = "--config",
       .value_name = "id",
       .help = "Config to gate (default: every config in the file)"},
      {.id = "baseline",
       .long_name = "--baseline",
       .value_name = "mode",
       .kind = ValueKind::BaselineMode,
       .help = "Where the comparison baseline comes from: none, file (--baseline-file) or auto "
               "(the git-branch store)"},
      {.id = "baseline_file",
       .long_name = "--baseline-file",
       .value_name = "file",
       .help = "Earlier results to compare against, paired by taskId (implies --baseline file)"},
      {.id = "baseline_suite",
       .long_name = "--baseline-suite",
       .value_name = "name",
       .default_text = "default",
       .help = "Baseline store suite name"},
      {.id = "baseline_config",
       .long_name = "--baseline-config",
       .value_name = "id",
       .help = "Config ID in the baseline (default: same as --config, or the baseline's only "
               "config)"},
      {.id = "accuracy_margin",
       .long_name = "--accuracy-margin",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.02",
       .help = "Allowed accuracy drop vs baseline before failing (0.02 = 2pp)"},
      {.id = "cost_margin",
       .long_name = "--cost-margin",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.1",
       .help = "Allowed cost-per-success increase vs baseline (0.10 = +10%)"},
      {.id = "strict",
       .long_name = "--strict",
       .kind = ValueKind::Flag,
       .help = "Also fail when the baseline comparison is inconclusive"},
      {.id = "save_baseline",
       .long_name = "--save-baseline",
       .kind = ValueKind::Flag,
       .help = "After a passing gate, save these results as the baseline for this commit (never "
               "for plain PR runs)"},
      {.id = "baseline_strategy",
       .long_name = "--baseline-strategy",
       .value_name = "strategy",
       .kind = ValueKind::BaselineStrategy,
       .help = "How baselines are produced: merge-queue, post-merge or promote-pr (see the "
               "baseline strategies guide)"},
      {.id = "min_trials",
       .long_name = "--min-trials",
       .value_name = "number",
       .kind = ValueKind::Count,
       .default_text = "1",
       .help = "With --save-baseline: refuse to save fewer trials than this"},
      {.id = "expected_tasks",
       .long_name = "--expected-tasks",
       .value_name = "number",
       .kind = ValueKind::Count,
       .help = "With --save-baseline: refuse to save fewer distinct taskIds than this"},
      {.id = "status_file",
       .long_name = "--status-file",
       .value_name = "path",
       .help = "With --save-baseline: a `watch --status-file` output that must say complete: "
               "true"},
      {.id = "pr_comment",
       .long_name = "--pr-comment",
       .value_name = "mode",
       .kind = ValueKind::PrCommentMode,
       .default_text = "auto",
       .help = "Post or update the PR comment: auto (on pull requests when GITHUB_TOKEN is set), "
               "always or never"},
      {.id = "report",
       .long_name = "--report",
       .value_name = "file",
       .help = "Also write the markdown report to this file (for GitLab, Jenkins or archiving)"},
      {.id = "reprice",
       .long_name = "--reprice",
       .kind = ValueKind::Flag,
       .help = "Recompute costUsd on both sides of every comparison from token counts using the "
               "effective pricing catalog (+ ./korvex.pricing.json)"},
      {.id = "as_of", .long_name = "--as-of", .value_name = "date", .help = kAsOfHelp},
      {.id = "gating_mode",
       .long_name = "--gating-mode",
       .value_name = "GATING_MODE",
       .kind = ValueKind::GatingMode,
       .help = kGatingModeHelp},
      {.id = "informational",
       .long_name = "--informational",
       .kind = ValueKind::Flag,
       .help = kInformationalHelp},
      {.id = "pricing_file",
       .long_name = "--pricing-file",
       .value_name = "path",
       .help = kPricingFileHelp},
  };
}

std::vector<ArgumentDefinition> pricing_args() {
  return {
      {.id = "file",
       .long_name = "--file",
       .value_name = "path",
       .help = "Path to a custom pricing JSON file (default: ./korvex.pricing.json if present)"},
      {.id = "sync",
       .long_name = "--sync",
       .kind = ValueKind::Flag,
       .help = "download and verify the signed live pricing catalog"},
      {.id = "source",
       .long_name = "--source",
       .value_name = "url|file",
       .help = "Signed catalog feed URL or local file (default: $KORVEX_CATALOG_URL)"},
      {.id = "as_of",
       .long_name = "--as-of",
       .value_name = "date",
       .help = "Show rates effective as of this date (YYYY-MM-DD); defaults to today"},
      {.id = "json",
       .long_name = "--json",
       .kind = ValueKind::Flag,
       .help = "Output the catalog in JSON format (e.g. for generating korvex.pricing.json)"},
  };
}

std::vector<ArgumentDefinition> pricing_gpu_args() {
  return {
      {.id = "cluster",
       .long_name = "--cluster",
       .value_name = "name",
       .required = true,
       .help = "Hardware cluster description (e.g. \"8x NVIDIA H100 SXM5\")"},
      {.id = "model",
       .long_name = "--model",
       .value_name = "model",
       .required = true,
       .help = "Hosted model name (e.g. \"meta-llama/Llama-3.3-70B-Instruct\")"},
      {.id = "hourly_cost",
       .long_name = "--hourly-cost",
       .value_name = "number",
       .kind = ValueKind::Number,
       .required = true,
       .help = "Total compute & hosting cost per node-hour in USD"},
      {.id = "tokens_per_sec",
       .long_name = "--tokens-per-sec",
       .value_name = "number",
       .kind = ValueKind::Number,
       .required = true,
       .help = "Average sustained throughput in tokens/second under load"},
      {.id = "utilization",
       .long_name = "--utilization",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "80",
       .help = "Estimated duty cycle / load utilization percent (0-100)"},
      {.id = "provider",
       .long_name = "--provider",
       .value_name = "provider",
       .default_text = "self-hosted-vllm",
       .help = "Provider tag"},
      {.id = "file",
       .long_name = "--file",
       .value_name = "path",
       .default_text = kDefaultPricingFile,
       .help = kPricingFileToSaveHelp},
  };
}

std::vector<ArgumentDefinition> pricing_set_args() {
  return {
      {.id = "model",
       .long_name = "--model",
       .value_name = "model",
       .required = true,
       .help = "Model identifier (e.g. gpt-6.1-sol, claude-sonnet-5, internal-llama)"},
      {.id = "provider",
       .long_name = "--provider",
       .value_name = "provider",
       .required = true,
       .help = "Provider name (e.g. openai, anthropic, azure, internal-vpc)"},
      {.id = "prompt",
       .long_name = "--prompt",
       .value_name = "number",
       .kind = ValueKind::Number,
       .required = true,
       .help = "Prompt input cost per 1M tokens in USD"},
      {.id = "completion",
       .long_name = "--completion",
       .value_name = "number",
       .kind = ValueKind::Number,
       .required = true,
       .help = "Completion output cost per 1M tokens in USD"},
      {.id = "cached",
       .long_name = "--cached",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Cache read cost per 1M tokens in USD"},
      {.id = "reasoning",
       .long_name = "--reasoning",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Reasoning token cost per 1M tokens in USD"},
      {.id = "context",
       .long_name = "--context",
       .value_name = "number",
       .kind = ValueKind::Integer,
       .default_text = "128000",
       .help = "Context window token limit"},
      {.id = "file",
       .long_name = "--file",
       .value_name = "path",
       .default_text = kDefaultPricingFile,
       .help = kPricingFileToSaveHelp},
  };
}

std::vector<ArgumentDefinition> watch_args() {
  return {
      {.id = "results",
       .value_name = "RESULTS",
       .required = true,
       .help = "JSONL results file the eval writes (one trial per line)"},
      {.id = "command",
       .value_name = "command",
       .multiple = true,
       .trailing = true,
       .help = "Eval command to run and stop early (after `--`)"},
      {.id = "reference",
       .long_name = "--reference",
       .value_name = "file",
       .help = "Earlier results (with taskIds) for the baseline and any cheaper models"},
      {.id = "min_acc",
       .long_name = "--min-acc",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Stop once the success rate is significantly below this (e.g. 0.85)"},
      {.id = "max_cost_per_success",
       .long_name = "--max-cost-per-success",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Stop once cost per successful task is significantly above this (USD)"},
      {.id = "max_spend",
       .long_name = "--max-spend",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Hard budget: stop as soon as the run has spent this much (USD)"},
      {.id = "reference_format",
       .long_name = "--reference-format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = "Reference file format"},
      {.id = "baseline_config",
       .long_name = "--baseline-config",
       .value_name = "id",
       .help = "Reference config treated as the baseline (default: the only reference config)"},
      {.id = "config",
       .long_name = "--config",
       .value_name = "id",
       .help = "Candidate config in the results stream (default: first seen)"},
      {.id = "format",
       .long_name = "--format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = "Format of each JSONL line"},
      {.id = "total_tasks",
       .long_name = "--total-tasks",
       .value_name = "number",
       .kind = ValueKind::Count,
       .help = "Size of the full suite, to estimate spend saved"},
      {.id = "alpha",
       .long_name = "--alpha",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.05",
       .help = "Maximum false-stop probability"},
      {.id = "min_tasks",
       .long_name = "--min-tasks",
       .value_name = "number",
       .kind = ValueKind::Count,
       .default_text = "20",
       .help = "Never stop before this many shared tasks"},
      {.id = "stop_when_better",
       .long_name = "--stop-when-better",
       .kind = ValueKind::Flag,
       .help = "Also stop once the candidate is significantly better than the baseline"},
      {.id = "interval",
       .long_name = "--interval",
       .value_name = "ms",
       .kind = ValueKind::Count,
       .default_text = "1000",
       .help = "Polling interval in milliseconds while following a running command"},
      {.id = "json",
       .long_name = "--json",
       .kind = ValueKind::Flag,
       .help = "Print the final decision as JSON"},
      {.id = "status_file",
       .long_name = "--status-file",
       .value_name = "path",
       .help = "Write { complete, action, candidateTrials, finishedAt } on exit; `complete` is "
               "true only if the wrapped command exited 0 and the run was never stopped. "
               "`baseline save --status-file` reads this to refuse partial runs"},
  };
}

std::vector<ArgumentDefinition> prune_suite_args() {
  return {
      {.id = "eval_files",
       .value_name = "files",
       .required = true,
       .multiple = true,
       .help = "Evaluation results file(s), directories, or wildcard patterns to prune"},
      {.id = "out",
       .long_name = "--out",
       .value_name = "path",
       .help = "Output file path to write the pruned & reordered benchmark dataset"},
      {.id = "min_pass",
       .long_name = "--min-pass",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.30",
       .help = "Minimum empirical pass rate to retain a task (default: 0.30)"},
      {.id = "max_pass",
       .long_name = "--max-pass",
       .value_name = "number",
       .kind = ValueKind::Number,
       .default_text = "0.70",
       .help = "Maximum empirical pass rate to retain a task (default: 0.70)"},
      {.id = "by_entropy",
       .long_name = "--by-entropy",
       .value_name = "BY_ENTROPY",
       .kind = ValueKind::Boolean,
       .default_text = "true",
       .help = "Order retained tasks by descending Shannon information entropy"},
      {.id = "min_trials",
       .long_name = "--min-trials",
       .value_name = "number",
       .kind = ValueKind::Count,
       .default_text = "1",
       .help = "Minimum trials required per task to classify (default: 1)"},
      {.id = "format",
       .long_name = "--format",
       .value_name = "format",
       .kind = ValueKind::Format,
       .default_text = "auto",
       .help = "Evaluation file format (auto, promptfoo, langsmith, braintrust, deepeval, csv, "
               "otel, korvex)"},
      {.id = "json",
       .long_name = "--json",
       .kind = ValueKind::Flag,
       .help = "Print machine-readable JSON summary and task classifications"},
  };
}

// The subcommand's own arguments followed by the store arguments that every
// `baseline` subcommand accepts.
std::vector<ArgumentDefinition> with_store_args(std::vector<ArgumentDefinition> args) {
  args.push_back({.id = "suite",
                  .long_name = "--suite",
                  .value_name = "name",
                  .default_text = "default",
                  .help = "Eval suite name (separate baselines per suite)"});
  args.push_back({.id = "branch",
                  .long_name = "--branch",
                  .value_name = "name",
                  .default_text = "korvex/baselines",
                  .help = "Git branch that stores baselines"});
  args.push_back({.id = "remote",
                  .long_name = "--remote",
                  .value_name = "name",
                  .default_text = "origin",
                  .help = "Git remote"});
  return args;
}

std::vector<CommandDefinition> baseline_subcommands() {
  std::vector<CommandDefinition> commands;
  commands.push_back(
      {.name = "save",
       .about = "Save results as the baseline for a commit. Run only for main-branch state, after "
                "the gate passed and the run completed",
       .args = with_store_args({
           {.id = "results",
            .value_name = "RESULTS",
            .required = true,
            .help = "Evaluation results file"},
           {.id = "sha",
            .long_name = "--sha",
            .value_name = "sha",
            .help = "Commit the results belong to (default: $GITHUB_SHA / $CI_COMMIT_SHA / HEAD)"},
           {.id = "format",
            .long_name = "--format",
            .value_name = "format",
            .kind = ValueKind::Format,
            .default_text = "auto",
            .help = "Results file format"},
           {.id = "strategy",
            .long_name = "--strategy",
            .value_name = "name",
            .default_text = "manual",
            .help = "Label for how this baseline was produced: merge-queue | post-merge | "
                    "promote-pr | manual"},
           {.id = "min_trials",
            .long_name = "--min-trials",
            .value_name = "number",
            .kind = ValueKind::Count,
            .default_text = "1",
            .help = "Refuse to save fewer trials than this (guards against partial runs)"},
           {.id = "status_file",
            .long_name = "--status-file",
            .value_name = "path",
            .help = "Refuse to save unless this `watch --status-file` output says the run "
                    "completed (complete: true)"},
           {.id = "expected_tasks",
            .long_name = "--expected-tasks",
            .value_name = "number",
            .kind = ValueKind::Count,
            .help = "Refuse to save fewer distinct taskIds than this (a partial run with no "
                    "early-stop signal)"},
       })});
  commands.push_back(
      {.name = "fetch",
       .about = "Write the nearest earlier baseline to a file. In a PR, searches from the merge "
                "base with the target branch",
       .args = with_store_args({
           {.id = "out",
            .long_name = "--out",
            .value_name = "file",
            .default_text = "korvex-baseline.json",
            .help = "Output file (korvex JSON)"},
           {.id = "base",
            .long_name = "--base",
            .value_name = "ref",
            .help = "Commit to search back from (default: PR merge base, else HEAD)"},
           {.id = "combine",
            .long_name = "--combine",
            .value_name = "number",
            .kind = ValueKind::Count,
            .default_text = "1",
            .help = "Merge the N nearest baselines to reduce noise"},
           {.id = "max_depth",
            .long_name = "--max-depth",
            .value_name = "number",
            .kind = ValueKind::Count,
            .default_text = "500",
            .help = "How many commits back to search"},
           {.id = "pinned",
            .long_name = "--pinned",
            .kind = ValueKind::Flag,
            .help = "Fetch the pinned anchor baseline instead"},
           {.id = "allow_missing",
            .long_name = "--allow-missing",
            .kind = ValueKind::Flag,
            .help = "Exit 0 without writing a file when no baseline exists yet"},
       })});
  commands.push_back(
      {.name = "promote",
       .about = "Promote results saved for a PR head (in a pending suite) to the merge commit, "
                "without re-running evals",
       .args = with_store_args({
           {.id = "from_sha",
            .value_name = "from-sha",
            .required = true,
            .help = "PR head commit the results were saved for"},
           {.id = "to",
            .long_name = "--to",
            .value_name = "sha",
            .required = true,
            .help = "Merge commit on the main branch (e.g. "
                    "github.event.pull_request.merge_commit_sha)"},
           {.id = "from_suite",
            .long_name = "--from-suite",
            .value_name = "name",
            .help = "Suite the PR results were saved to (default: <suite>-pending)"},
       })});
  commands.push_back(
      {.name = "pin",
       .about = "Pin a saved baseline as the anchor (e.g. at each release) to catch gradual drift",
       .args = with_store_args({{.id = "sha", .value_name = "SHA", .required = true}})});
  commands.push_back({.name = "list",
                      .about = "List commits that have a saved baseline",
                      .args = with_store_args({})});
  commands.push_back(
      {.name = "prune",
       .about = "Keep the N most recent saved baselines per suite (plus the pinned one, however "
                "old) and remove the rest. Never rewrites history: the branch stays append-only, "
                "so pruned commits remain reachable",
       .args = with_store_args({
           {.id = "keep",
            .long_name = "--keep",
            .value_name = "number",
            .kind = ValueKind::Integer,
            .required = true,
            .hyphen_values = true,
            .help = "Number of most-recent records to keep per suite"},
           {.id = "dry_run",
            .long_name = "--dry-run",
            .kind = ValueKind::Flag,
            .help = "Report what would be removed without writing a commit"},
       })});
  commands.push_back(
      {.name = "show",
       .about = "Show a saved baseline: commit, createdAt, source, trial count, and per-config "
                "metrics. <ref> is a SHA, \"pinned\" or \"latest\" (nearest to HEAD)",
       .args = with_store_args({
           {.id = "reference", .value_name = "ref", .required = true},
           {.id = "json",
            .long_name = "--json",
            .kind = ValueKind::Flag,
            .help = "Print the raw baseline record as JSON"},
       })});
  commands.push_back(
      {.name = "diff",
       .about = "Compare two saved baselines with the paired regression test (same report as "
                "`gate --baseline`). <sha-a>/<sha-b> may also be \"pinned\" or \"latest\"",
       .args = with_store_args({
           {.id = "sha_a", .value_name = "sha-a", .required = true},
           {.id = "sha_b", .value_name = "sha-b", .required = true},
           {.id = "config",
            .long_name = "--config",
            .value_name = "id",
            .help = "Config to compare (default: the only config, if both records have exactly "
                    "one)"},
           {.id = "accuracy_margin",
            .long_name = "--accuracy-margin",
            .value_name = "number",
            .kind = ValueKind::Number,
            .default_text = "0.02",
            .help = "Allowed accuracy drop before flagging WORSE"},
           {.id = "cost_margin",
            .long_name = "--cost-margin",
            .value_name = "number",
            .kind = ValueKind::Number,
            .default_text = "0.1",
            .help = "Allowed cost-per-success increase before flagging WORSE"},
       })});
  return commands;
}

CommandDefinition build_korvex_definition() {
  CommandDefinition root{
      .name = "korvex",
      .about = "Korvex: AI Cost-per-Successful-Task FinOps & Pareto Frontier Optimizer",
  };
  root.subcommands.push_back(
      {.name = "analyze",
       .about = "Analyze evaluation trials, compute the Pareto Frontier, and print optimization "
                "recommendations",
       .args = analyze_args()});
  root.subcommands.push_back(
      {.name = "gate",
       .about = "CI/CD Gatekeeper: exit 0 if the config meets your accuracy and cost bars, 1 "
                "otherwise",
       .args = gate_args()});
  root.subcommands.push_back(
      {.name = "ci",
       .about = "CI gate for pull requests: thresholds, a step summary and a sticky PR comment; "
                "adds baselines and the paired regression check",
       .args = ci_args()});
  root.subcommands.push_back(
      {.name = "pricing",
       .about = "Display the current Model Pricing Catalog with caching and custom rates",
       .args = pricing_args()});
  root.subcommands.push_back(
      {.name = "pricing:gpu",
       .hidden_aliases = {"pricing-gpu"},
       .about = "equivalent token pricing for self-hosted GPU infrastructure (e.g. vLLM / Ollama)",
       .args = pricing_gpu_args()});
  root.subcommands.push_back(
      {.name = "pricing:set",
       .hidden_aliases = {"pricing-set"},
       .about = "Add or override a model pricing definition in local korvex.pricing.json",
       .args = pricing_set_args()});
  root.subcommands.push_back(
      {.name = "watch",
       .about = "early-stop an eval run once it falls below your thresholds, exceeds its budget, "
                "or is significantly worse than the baseline or a cheaper model. Reads JSONL "
                "results (one trial per line). With `-- <command>`, runs the eval and stops it "
                "early",
       .args = watch_args()});
  root.subcommands.push_back(
      {.name = "baseline",
       .about = "store and retrieve baseline eval results on a dedicated git branch (default: "
                "korvex/baselines)",
       .subcommands = baseline_subcommands()});
  root.subcommands.push_back(
      {.name = "prune-suite",
       .hidden_aliases = {"prune"},
       .about = "prune low-signal tasks from evaluation suites and order remaining tasks by "
                "Shannon entropy",
       .args = prune_suite_args()});
  return root;
}

}  // namespace

bool CommandDefinition::has_name(std::string_view word) const {
  return word == name ||
         std::find(hidden_aliases.begin(), hidden_aliases.end(), word) != hidden_aliases.end();
}

const ArgumentDefinition* CommandDefinition::find_arg(std::string_view id) const {
  for (const ArgumentDefinition& arg : args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

const ArgumentDefinition* CommandDefinition::find_option(std::string_view long_name) const {
  for (const ArgumentDefinition& arg : args) {
    if (!arg.positional() && arg.long_name == long_name) return &arg;
  }
  return nullptr;
}

const CommandDefinition* CommandDefinition::find_subcommand(std::string_view word) const {
  for (const CommandDefinition& command : subcommands) {
    if (command.has_name(word)) return &command;
  }
  return nullptr;
}

const CommandDefinition& korvex_command_definition() {
  static const CommandDefinition definition = build_korvex_definition();
  return definition;
}

const CommandDefinition& help_command_definition() {
  static const CommandDefinition definition{
      .name = "help",
      .about = "Print this help message or the help of the given subcommand(s)",
      .args = {{.id = "command",
                .value_name = "command",
                .multiple = true,
                .help = "The subcommand whose help to print"}},
  };
  return definition;
}

std::span<const PossibleValue> possible_values(ValueKind kind) {
  switch (kind) {
    case ValueKind::Boolean:
      return kBooleanValues;
    case ValueKind::GatingMode:
      return EnumValues<GatingMode>::values;
    case ValueKind::PrCommentMode:
      return EnumValues<PrCommentMode>::values;
    case ValueKind::BaselineStrategy:
      return EnumValues<BaselineStrategy>::values;
    case ValueKind::BaselineMode:
      return EnumValues<BaselineMode>::values;
    default:
      return {};
  }
}

std::optional<std::string> value_rejection(ValueKind kind, std::string_view text) {
  auto message_of = [](const auto& result) -> std::optional<std::string> {
    if (result.has_value()) return std::nullopt;
    return result.error();
  };
  switch (kind) {
    case ValueKind::Text:
    case ValueKind::Flag:
      return std::nullopt;
    case ValueKind::Number:
      return message_of(parse_number_value(text));
    case ValueKind::Count:
      return message_of(parse_count_value(text));
    case ValueKind::Integer:
      return message_of(parse_integer_value(text));
    case ValueKind::Format:
      return message_of(parse_format_value(text));
    case ValueKind::Boolean:
    case ValueKind::GatingMode:
    case ValueKind::PrCommentMode:
    case ValueKind::BaselineStrategy:
    case ValueKind::BaselineMode: {
      const auto values = possible_values(kind);
      for (const PossibleValue& value : values) {
        if (value.name == text) return std::nullopt;
      }
      return possible_values_rejection(text, values);
    }
  }
  return std::nullopt;
}

}  // namespace korvex
