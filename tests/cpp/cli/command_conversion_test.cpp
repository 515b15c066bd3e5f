/*
 * Tests how command_from_matches turns parsed command lines into each command's argument record:
 * defaults, enumerated values, shared option groups, hidden aliases, the trailing command of
 * watch, and the baseline subcommands with their store options. Most tests go through
 * testing::parsed_as, which yields the record of the requested type for a list of words;
 * baseline_parsed_as further unwraps the variant of baseline subcommands. Two tests work on
 * definitions and matches directly: every default text must pass its own value parser, and
 * hand-built ArgMatches pin the error kind and message of incomplete parses.
 */
#include "cli/command_conversion.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_definitions.h"
#include "commands/analyze/analyze.h"
#include "commands/baseline/baseline.h"
#include "commands/ci/ci.h"
#include "commands/gate/gate.h"
#include "commands/pricing/pricing.h"
#include "commands/prune_suite/prune_suite.h"
#include "commands/watch/watch.h"
#include "support/parsed_command_line.h"

namespace korvex {
namespace {

using testing::parsed_as;

template <class Record>
Record baseline_parsed_as(std::vector<std::string> words) {
  const auto baseline = parsed_as<BaselineArgs>(std::move(words));
  // When the variant holds another subcommand the expectation fails and a default Record is
  // returned, so std::get never throws and the caller's comparison fails too.
  EXPECT_TRUE(std::holds_alternative<Record>(baseline.command));
  return std::holds_alternative<Record>(baseline.command) ? std::get<Record>(baseline.command)
                                                          : Record{};
}

TEST(CommandFromMatches, AnalyzeLeavesAbsentOptionsEmptyAndKeepsFileOrder) {
  AnalyzeArgs expected;
  // Repeated files are kept, in the given order, and every option not given stays at the value of
  // a default-constructed AnalyzeArgs.
  expected.files = {"b.json", "a.json", "b.json"};
  EXPECT_EQ(parsed_as<AnalyzeArgs>({"analyze", "b.json", "a.json", "b.json"}), expected);
}

TEST(CommandFromMatches, AnalyzeTakesEveryOption) {
  AnalyzeArgs expected;
  expected.files = {"runs/*.json", "more"};
  expected.format = InputFormat::Opentelemetry;
  expected.min_acc = Rate{-0.5};
  expected.max_cost = Amount{0.25};
  expected.three_d = true;
  expected.confidence = true;
  expected.min_sample = 0;
  expected.json = true;
  expected.reprice = true;
  expected.as_of = Date{"2026-02-28"};
  expected.by_step = true;
  expected.pricing_file = "p.json";
  // The "=" form lets the negative -0.5 be a value, " 0.25 " shows that surrounding spaces are
  // accepted, "otel" selects Opentelemetry, and "more" after the options still joins files.
  EXPECT_EQ(parsed_as<AnalyzeArgs>({"analyze", "runs/*.json", "--format", "otel", "--min-acc=-0.5",
                                    "--max-cost", " 0.25 ", "--3d", "--confidence", "--min-sample",
                                    "0", "--json", "--reprice", "--as-of", "2026-02-28",
                                    "--by-step", "--pricing-file", "p.json", "more"}),
            expected);
}

TEST(CommandFromMatches, RequiredFieldsTakeTheirConvertedDefaults) {
  // Options that are not given take their definition's default text converted to the typed field,
  // e.g. gate's min_acc becomes 0.9; options without a default stay nullopt.
  const auto gate = parsed_as<GateArgs>({"gate", "r.json", "--config", "cfg"});
  EXPECT_EQ(gate.config, "cfg");
  EXPECT_EQ(gate.min_acc, 0.9);
  EXPECT_EQ(gate.baseline_format, InputFormat::Auto);
  EXPECT_EQ(gate.accuracy_margin, 0.02);
  EXPECT_EQ(gate.cost_margin, 0.1);
  EXPECT_EQ(gate.anchor_accuracy_margin, 0.03);
  EXPECT_EQ(gate.anchor_cost_margin, 0.15);
  EXPECT_EQ(gate.gating.mode, std::nullopt);
  EXPECT_FALSE(gate.gating.informational);

  const auto ci = parsed_as<CiArgs>({"ci", "r.json"});
  EXPECT_EQ(ci.min_acc, 0.85);
  EXPECT_EQ(ci.baseline_suite, "default");
  EXPECT_EQ(ci.min_trials, 1u);
  EXPECT_EQ(ci.pr_comment, PrCommentMode::Auto);
  EXPECT_EQ(ci.baseline, std::nullopt);
  EXPECT_EQ(ci.baseline_strategy, std::nullopt);
  EXPECT_EQ(ci.expected_tasks, std::nullopt);

  const auto watch = parsed_as<WatchArgs>({"watch", "r.jsonl"});
  EXPECT_EQ(watch.alpha, 0.05);
  EXPECT_EQ(watch.min_tasks, 20u);
  EXPECT_EQ(watch.interval, 1000u);
  EXPECT_EQ(watch.reference_format, InputFormat::Auto);
  EXPECT_TRUE(watch.command.empty());

  const auto prune = parsed_as<PruneSuiteArgs>({"prune-suite", "r.json"});
  EXPECT_EQ(prune.min_pass, 0.30);
  EXPECT_EQ(prune.max_pass, 0.70);
  EXPECT_TRUE(prune.by_entropy);
  EXPECT_EQ(prune.min_trials, 1u);
}

TEST(CommandFromMatches, EnumeratedOptionsTakeTheirValues) {
  // Each enumerated word maps to its enumerator, e.g. "post-merge" to PostMerge.
  const auto ci =
      parsed_as<CiArgs>({"ci", "r.json", "--baseline", "auto", "--baseline-strategy", "post-merge",
                         "--gating-mode", "off", "--pr-comment", "never", "--expected-tasks", "7"});
  EXPECT_EQ(ci.baseline, BaselineMode::Auto);
  EXPECT_EQ(ci.baseline_strategy, BaselineStrategy::PostMerge);
  EXPECT_EQ(ci.gating.mode, GatingMode::Off);
  EXPECT_EQ(ci.pr_comment, PrCommentMode::Never);
  EXPECT_EQ(ci.expected_tasks, 7u);

  // A boolean that defaults to true can be turned off with an explicit "false".
  EXPECT_FALSE(parsed_as<PruneSuiteArgs>({"prune-suite", "x", "--by-entropy", "false"}).by_entropy);
}

TEST(CommandFromMatches, GateAndCiReadTheirSharedOptionGroupsAlike) {
  // The same option words appended to gate and to ci must fill equal gating and repricing groups.
  const std::vector<std::string> options{"--reprice",      "--as-of",       "2026-01-31",
                                         "--gating-mode",  "informational", "--informational",
                                         "--pricing-file", "rates.json"};
  const GatingArgs gating{GatingMode::Informational, true};
  const RepricingArgs pricing{true, Date{"2026-01-31"}, "rates.json"};

  std::vector<std::string> gate_words{"gate", "r.json", "--config", "c"};
  gate_words.insert(gate_words.end(), options.begin(), options.end());
  const auto gate = parsed_as<GateArgs>(gate_words);
  EXPECT_EQ(gate.gating, gating);
  EXPECT_EQ(gate.pricing, pricing);

  std::vector<std::string> ci_words{"ci", "r.json"};
  ci_words.insert(ci_words.end(), options.begin(), options.end());
  const auto ci = parsed_as<CiArgs>(ci_words);
  EXPECT_EQ(ci.gating, gating);
  EXPECT_EQ(ci.pricing, pricing);

  // Without any of these options the repricing group equals a default-constructed one.
  EXPECT_EQ(parsed_as<CiArgs>({"ci", "r.json"}).pricing, RepricingArgs{});
}

TEST(CommandFromMatches, HiddenAliasesChooseTheirCommands) {
  PricingGpuArgs gpu;
  gpu.cluster = "8x H100";
  gpu.model = ModelName{"m"};
  gpu.hourly_cost = Amount{12};
  gpu.tokens_per_sec = TokensPerSecond{3000};
  gpu.utilization = UtilizationPercent{80};
  gpu.provider = "self-hosted-vllm";
  gpu.file = "./korvex.pricing.json";
  // pricing-gpu is a hidden alias of pricing:gpu; utilization 80, the provider and the file come
  // from defaults.
  EXPECT_EQ(parsed_as<PricingGpuArgs>({"pricing-gpu", "--cluster", "8x H100", "--model", "m",
                                       "--hourly-cost", "12", "--tokens-per-sec", "3000"}),
            gpu);

  const auto set =
      parsed_as<PricingSetArgs>({"pricing-set", "--model", "m", "--provider", "p", "--prompt", "1",
                                 "--completion", "2", "--cached", "0.5"});
  // context defaults to 128000 and reasoning stays absent when not given.
  EXPECT_EQ(set.context, 128000u);
  EXPECT_EQ(set.cached, 0.5);
  EXPECT_EQ(set.reasoning, std::nullopt);
  EXPECT_EQ(set.file, "./korvex.pricing.json");
  EXPECT_EQ(parsed_as<PricingSetArgs>({"pricing:set", "--model", "m", "--provider", "p", "--prompt",
                                       "1", "--completion", "2", "--context=200000"})
                .context,
            200000u);

  // prune is an alias of prune-suite.
  EXPECT_EQ(parsed_as<PruneSuiteArgs>({"prune", "a", "b"}).eval_files,
            (std::vector<std::string>{"a", "b"}));
}

TEST(CommandFromMatches, WatchTrailingCommandKeepsItsOwnOptions) {
  const struct {
    std::vector<std::string> words;
    std::string results;
    std::vector<std::string> command;
    bool json;
  } cases[] = {
      {{"watch", "r.jsonl", "--", "python", "eval.py", "--fast"},
       "r.jsonl",
       {"python", "eval.py", "--fast"},
       false},
      {{"watch", "r.jsonl", "python", "eval.py", "--fast"},
       "r.jsonl",
       {"python", "eval.py", "--fast"},
       false},
      {{"watch", "--json", "r.jsonl", "--min-acc", "0.8", "--", "python", "-m", "x"},
       "r.jsonl",
       {"python", "-m", "x"},
       true},
      {{"watch", "--", "r.jsonl", "python", "--json"}, "r.jsonl", {"python", "--json"}, false},
      {{"watch", "r.jsonl", "python", "--", "x"}, "r.jsonl", {"python", "--", "x"}, false},
      {{"watch", "r.jsonl", "--"}, "r.jsonl", {}, false},
      {{"watch", "--json", "r.jsonl"}, "r.jsonl", {}, true},
      // Inside the wrapped command an option may be followed by a hyphenated word.
      {{"watch", "r.jsonl", "run", "--config", "-x"}, "r.jsonl", {"run", "--config", "-x"}, false},
  };
  for (const auto& c : cases) {
    const auto watch = parsed_as<WatchArgs>(c.words);
    EXPECT_EQ(watch.results, c.results);
    EXPECT_EQ(watch.command, c.command);
    EXPECT_EQ(watch.json, c.json);
  }
}

TEST(CommandFromMatches, WordsSpelledLikeSubcommandsArePositional) {
  // Words spelled like subcommands stay positional once the command is chosen, and after "--"
  // hyphen-leading words are files too.
  EXPECT_EQ(parsed_as<AnalyzeArgs>({"analyze", "ci", "help", "baseline"}).files,
            (std::vector<std::string>{"ci", "help", "baseline"}));
  EXPECT_EQ(parsed_as<AnalyzeArgs>({"analyze", "a", "--", "--b", "-c"}).files,
            (std::vector<std::string>{"a", "--b", "-c"}));
  EXPECT_EQ(baseline_parsed_as<BaselineShowArgs>({"baseline", "show", "list"}).reference, "list");
  // "-" alone is a value, not an option.
  EXPECT_EQ(parsed_as<AnalyzeArgs>({"analyze", "a", "--pricing-file", "-"}).pricing_file, "-");
}

TEST(CommandFromMatches, BaselineSubcommandsCarryTheStoreOptions) {
  // The store defaults in field order suite, branch, remote, as the list case below fills them
  // from --suite, --branch and --remote.
  const StoreArgs defaults{"default", "korvex/baselines", "origin"};

  BaselineSaveArgs save;
  save.results = "r.json";
  save.strategy = "manual";
  save.min_trials = 1;
  save.store = defaults;
  EXPECT_EQ(baseline_parsed_as<BaselineSaveArgs>({"baseline", "save", "r.json"}), save);

  BaselineFetchArgs fetch;
  fetch.out = "korvex-baseline.json";
  // fetch defaults: the output file name, combine 1 and a max depth of 500.
  fetch.combine = 1;
  fetch.max_depth = 500;
  fetch.pinned = true;
  fetch.store = defaults;
  EXPECT_EQ(baseline_parsed_as<BaselineFetchArgs>({"baseline", "fetch", "--pinned"}), fetch);

  BaselineListArgs list;
  list.store = {"s", "b", "r"};
  EXPECT_EQ(baseline_parsed_as<BaselineListArgs>(
                {"baseline", "list", "--suite", "s", "--branch", "b", "--remote", "r"}),
            list);

  // A negative count is accepted as the value of --keep.
  const auto prune = baseline_parsed_as<BaselinePruneArgs>({"baseline", "prune", "--keep", "-1"});
  EXPECT_EQ(prune.keep, -1);
  EXPECT_FALSE(prune.dry_run);

  const auto promote = baseline_parsed_as<BaselinePromoteArgs>(
      {"baseline", "promote", "abc123", "--to", "def456", "--suite", "evals"});
  EXPECT_EQ(promote.from_sha, "abc123");
  EXPECT_EQ(promote.to, "def456");
  // --suite sets the store's suite and leaves from_suite empty.
  EXPECT_EQ(promote.from_suite, std::nullopt);
  EXPECT_EQ(promote.store.suite, "evals");

  const auto diff = baseline_parsed_as<BaselineDiffArgs>(
      {"baseline", "diff", "pinned", "latest", "--cost-margin", "0.2"});
  EXPECT_EQ(diff.sha_a, "pinned");
  EXPECT_EQ(diff.sha_b, "latest");
  // The accuracy margin takes its default 0.02 while the given cost margin replaces its own.
  EXPECT_EQ(diff.accuracy_margin, 0.02);
  EXPECT_EQ(diff.cost_margin, 0.2);

  EXPECT_EQ(baseline_parsed_as<BaselinePinArgs>({"baseline", "pin", "abc"}).sha, "abc");
  EXPECT_TRUE(baseline_parsed_as<BaselineShowArgs>({"baseline", "show", "x", "--json"}).json);
}

// A default is converted like a typed value, so each must pass its own parser.
void expect_valid_defaults(const CommandDefinition& command) {
  // value_rejection gives nullopt when the text is accepted; the recursion covers every subcommand
  // at every depth.
  for (const ArgumentDefinition& arg : command.args) {
    if (arg.default_text) {
      EXPECT_EQ(value_rejection(arg, *arg.default_text), std::nullopt)
          << command.name << " " << arg.id;
    }
  }
  for (const CommandDefinition& subcommand : command.subcommands) {
    expect_valid_defaults(subcommand);
  }
}

TEST(CommandDefinitions, DefaultsPassTheirValueParsers) {
  expect_valid_defaults(korvex_command_definition());
}

// Hand-built matches go straight to the conversion, skipping the parser, so each case shows the
// first failure it reports.
TEST(CommandFromMatches, ReportsTheFirstFailureOfAnIncompleteParse) {
  const auto with_subcommand = [](std::string name, ArgMatches sub) {
    ArgMatches top;
    top.subcommand_name = std::move(name);
    top.subcommand = std::make_unique<ArgMatches>(std::move(sub));
    return top;
  };
  ArgMatches gate_without_config;
  // gate has its files but no config, so config is the missing required argument reported.
  gate_without_config.values["files"] = {"r.json"};
  ArgMatches baseline_without_subcommand;

  const struct {
    ArgMatches matches;
    ConversionError::Kind kind;
    std::string message;
  } cases[] = {
      {ArgMatches{}, ConversionError::Kind::MissingSubcommand,
       "a subcommand is required but one was not provided"},
      {with_subcommand("bogus", {}), ConversionError::Kind::UnrecognizedSubcommand,
       "the subcommand 'bogus' wasn't recognized"},
      // Aliases are resolved by the parser, never by the conversion.
      {with_subcommand("pricing-gpu", {}), ConversionError::Kind::UnrecognizedSubcommand,
       "the subcommand 'pricing-gpu' wasn't recognized"},
      {with_subcommand("gate", std::move(gate_without_config)),
       ConversionError::Kind::MissingRequiredArgument,
       "the following required argument was not provided: config"},
      {with_subcommand("pricing:gpu", {}), ConversionError::Kind::MissingRequiredArgument,
       "the following required argument was not provided: cluster"},
      {with_subcommand("baseline", std::move(baseline_without_subcommand)),
       ConversionError::Kind::MissingSubcommand,
       "a subcommand is required but one was not provided"},
  };
  for (const auto& c : cases) {
    // Each case must fail with both the expected kind and the exact message.
    const auto cli = command_from_matches(c.matches);
    ASSERT_FALSE(cli.has_value()) << c.message;
    EXPECT_EQ(cli.error().kind, c.kind);
    EXPECT_EQ(cli.error().message, c.message);
  }
}

}  // namespace
}  // namespace korvex
