#include "cli/command_definitions.h"

#include <algorithm>
#include <array>

#include "commands/baseline/baseline_definitions.h"
#include "commands/shared_arguments.h"

namespace korvex {
namespace {

constexpr std::array<PossibleValue, 2> kBooleanValues{{{"true", ""}, {"false", ""}}};

std::vector<ArgumentDefinition> analyze_args() {
  return {
      result_files_argument("files",
                            "Evaluation results file(s), directories, or wildcard patterns"),
      format_option(),
      min_acc_option("Minimum acceptable accuracy/success rate (e.g. 0.85)"),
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
      json_option("Output raw analysis results as JSON"),
      reprice_option("Recompute costUsd from token counts using the pricing catalog (+ "
                     "./korvex.pricing.json)"),
      as_of_option(),
      {.id = "by_step",
       .long_name = "--by-step",
       .kind = ValueKind::Flag,
       .help = "Break down costs and token spend by step / role across multi-step flows"},
      pricing_file_option(),
  };
}

std::vector<ArgumentDefinition> gate_args() {
  return with_gating_and_pricing_args(
      {
          result_files_argument("files", "Evaluation results file(s), directory, or pattern"),
          required(config_option("Configuration ID (or name) to evaluate")),
          format_option(),
          with_default(min_acc_option("Minimum required success rate (e.g. 0.90)"), "0.9"),
          max_cost_per_success_option("Maximum allowed Cost-per-Successful-Task ($)"),
          {.id = "baseline",
           .long_name = "--baseline",
           .value_name = "file",
           .help =
               "earlier results to compare against, paired by taskId (e.g. the main-branch run)"},
          baseline_config_option(
              "Config in the baseline file (default: same as --config, or its only config)"),
          format_option("baseline_format", "--baseline-format", "Baseline file format"),
          accuracy_margin_option(
              "Allowed accuracy drop vs baseline before failing (e.g. 0.02 = 2pp)"),
          cost_margin_option("Allowed cost-per-success increase vs baseline (e.g. 0.10 = +10%)"),
          strict_option("Also fail when the baseline comparison is inconclusive (not enough "
                        "evidence of no regression)"),
          {.id = "allow_missing_baseline",
           .long_name = "--allow-missing-baseline",
           .kind = ValueKind::Flag,
           .help = "Skip the baseline comparison if the baseline file does not exist (first run)"},
          {.id = "anchor",
           .long_name = "--anchor",
           .value_name = "file",
           .help =
               "pinned anchor baseline (e.g. last release) to stop gradual drift across many PRs"},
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
      },
      "Recompute costUsd on both sides of every comparison from token counts using the "
      "effective pricing catalog (+ ./korvex.pricing.json), so a provider price change is not "
      "mistaken for a cost regression");
}

std::vector<ArgumentDefinition> ci_args() {
  return with_gating_and_pricing_args(
      {
          result_files_argument("files", "Evaluation results file(s), directory, or pattern"),
          format_option(),
          with_default(min_acc_option("Minimum required success rate"), "0.85"),
          max_cost_per_success_option("Maximum allowed cost per successful task (USD)"),
          config_option("Config to gate (default: every config in the file)"),
          {.id = "baseline",
           .long_name = "--baseline",
           .value_name = "mode",
           .kind = ValueKind::BaselineMode,
           .help = "Where the comparison baseline comes from: none, file (--baseline-file) or "
                   "auto (the git-branch store)"},
          {.id = "baseline_file",
           .long_name = "--baseline-file",
           .value_name = "file",
           .help =
               "Earlier results to compare against, paired by taskId (implies --baseline file)"},
          {.id = "baseline_suite",
           .long_name = "--baseline-suite",
           .value_name = "name",
           .default_text = "default",
           .help = "Baseline store suite name"},
          baseline_config_option("Config ID in the baseline (default: same as --config, or the "
                                 "baseline's only config)"),
          accuracy_margin_option("Allowed accuracy drop vs baseline before failing (0.02 = 2pp)"),
          cost_margin_option("Allowed cost-per-success increase vs baseline (0.10 = +10%)"),
          strict_option("Also fail when the baseline comparison is inconclusive"),
          {.id = "save_baseline",
           .long_name = "--save-baseline",
           .kind = ValueKind::Flag,
           .help = "After a passing gate, save these results as the baseline for this commit "
                   "(never for plain PR runs)"},
          {.id = "baseline_strategy",
           .long_name = "--baseline-strategy",
           .value_name = "strategy",
           .kind = ValueKind::BaselineStrategy,
           .help = "How baselines are produced: merge-queue, post-merge or promote-pr (see the "
                   "baseline strategies guide)"},
          min_trials_option("With --save-baseline: refuse to save fewer trials than this"),
          expected_tasks_option(
              "With --save-baseline: refuse to save fewer distinct taskIds than this"),
          status_file_option("With --save-baseline: a `watch --status-file` output that must say "
                             "complete: true"),
          {.id = "pr_comment",
           .long_name = "--pr-comment",
           .value_name = "mode",
           .kind = ValueKind::PrCommentMode,
           .default_text = "auto",
           .help = "Post or update the PR comment: auto (on pull requests when GITHUB_TOKEN is "
                   "set), always or never"},
          {.id = "report",
           .long_name = "--report",
           .value_name = "file",
           .help =
               "Also write the markdown report to this file (for GitLab, Jenkins or archiving)"},
      },
      "Recompute costUsd on both sides of every comparison from token counts using the "
      "effective pricing catalog (+ ./korvex.pricing.json)");
}

std::vector<ArgumentDefinition> pricing_args() {
  return {
      pricing_commands_file_option(
          "Path to a custom pricing JSON file (default: ./korvex.pricing.json if present)"),
      {.id = "sync",
       .long_name = "--sync",
       .kind = ValueKind::Flag,
       .help = "download and verify the signed live pricing catalog"},
      {.id = "source",
       .long_name = "--source",
       .value_name = "url|file",
       .help = "Signed catalog feed URL or local file (default: $KORVEX_CATALOG_URL)"},
      as_of_option("Show rates effective as of this date (YYYY-MM-DD); defaults to today"),
      json_option("Output the catalog in JSON format (e.g. for generating korvex.pricing.json)"),
  };
}

std::vector<ArgumentDefinition> pricing_gpu_args() {
  return {
      {.id = "cluster",
       .long_name = "--cluster",
       .value_name = "name",
       .required = true,
       .help = "Hardware cluster description (e.g. \"8x NVIDIA H100 SXM5\")"},
      model_option("Hosted model name (e.g. \"meta-llama/Llama-3.3-70B-Instruct\")"),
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
      with_default(provider_option("Provider tag"), "self-hosted-vllm"),
      pricing_commands_file_option(),
  };
}

std::vector<ArgumentDefinition> pricing_set_args() {
  return {
      model_option("Model identifier (e.g. gpt-6.1-sol, claude-sonnet-5, internal-llama)"),
      required(provider_option("Provider name (e.g. openai, anthropic, azure, internal-vpc)")),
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
      pricing_commands_file_option(),
  };
}

std::vector<ArgumentDefinition> watch_args() {
  return {
      results_file_argument("JSONL results file the eval writes (one trial per line)"),
      {.id = "command",
       .value_name = "command",
       .multiple = true,
       .trailing = true,
       .help = "Eval command to run and stop early (after `--`)"},
      {.id = "reference",
       .long_name = "--reference",
       .value_name = "file",
       .help = "Earlier results (with taskIds) for the baseline and any cheaper models"},
      min_acc_option("Stop once the success rate is significantly below this (e.g. 0.85)"),
      max_cost_per_success_option(
          "Stop once cost per successful task is significantly above this (USD)"),
      {.id = "max_spend",
       .long_name = "--max-spend",
       .value_name = "number",
       .kind = ValueKind::Number,
       .help = "Hard budget: stop as soon as the run has spent this much (USD)"},
      format_option("reference_format", "--reference-format", "Reference file format"),
      baseline_config_option(
          "Reference config treated as the baseline (default: the only reference config)"),
      config_option("Candidate config in the results stream (default: first seen)"),
      format_option("Format of each JSONL line"),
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
      json_option("Print the final decision as JSON"),
      status_file_option(
          "Write { complete, action, candidateTrials, finishedAt } on exit; `complete` is true "
          "only if the wrapped command exited 0 and the run was never stopped. `baseline save "
          "--status-file` reads this to refuse partial runs"),
  };
}

std::vector<ArgumentDefinition> prune_suite_args() {
  return {
      result_files_argument(
          "eval_files", "Evaluation results file(s), directories, or wildcard patterns to prune"),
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
      min_trials_option("Minimum trials required per task to classify (default: 1)"),
      format_option("Evaluation file format (auto, promptfoo, langsmith, braintrust, deepeval, "
                    "csv, otel, korvex)"),
      json_option("Print machine-readable JSON summary and task classifications"),
  };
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
       .subcommands = baseline_subcommand_definitions()});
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
