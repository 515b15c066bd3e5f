// The option values of the commands' own types: each enumeration takes exactly the names of its
// possible values, each as the enumerator in the same position, and the input formats take what
// the format reader takes.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_definitions.h"
#include "commands/analyze/analyze.h"
#include "commands/ci/ci.h"
#include "commands/gate/gate.h"
#include "commands/pricing/pricing.h"
#include "commands/prune_suite/prune_suite.h"
#include "commands/shared_arguments.h"
#include "commands/watch/watch.h"
#include "importers/input_format.h"
#include "support/parsed_command_line.h"

namespace korvex {
namespace {

using testing::parsed_as;

// Looks the argument up by subcommand and id in the full command definition, and throws rather
// than returning null, so a misspelt id in a case fails the test loudly instead of dereferencing
// nothing.
const ArgumentDefinition& argument_of(std::string_view command, std::string_view id) {
  const CommandDefinition* definition = korvex_command_definition().find_subcommand(command);
  const ArgumentDefinition* arg = definition != nullptr ? definition->find_arg(id) : nullptr;
  if (arg == nullptr) throw std::logic_error("no such argument");
  return *arg;
}

// Each table pairs every name with its enumerator in declaration order, so a name wired to a
// neighbouring enumerator fails; the gating modes are checked through both gate and ci.
TEST(OptionValues, EachNameIsTheEnumeratorInItsPosition) {
  const struct {
    std::string name;
    GatingMode mode;
  } modes[] = {{"hard", GatingMode::Hard},
               {"informational", GatingMode::Informational},
               {"off", GatingMode::Off}};
  for (const auto& c : modes) {
    EXPECT_EQ(
        parsed_as<GateArgs>({"gate", "r", "--config", "c", "--gating-mode", c.name}).gating.mode,
        c.mode);
    EXPECT_EQ(parsed_as<CiArgs>({"ci", "r", "--gating-mode", c.name}).gating.mode, c.mode);
  }

  const struct {
    std::string name;
    BaselineMode mode;
  } baselines[] = {
      {"none", BaselineMode::None}, {"file", BaselineMode::File}, {"auto", BaselineMode::Auto}};
  for (const auto& c : baselines) {
    EXPECT_EQ(parsed_as<CiArgs>({"ci", "r", "--baseline", c.name, "--baseline-file", "b"}).baseline,
              c.mode);
  }

  const struct {
    std::string name;
    BaselineStrategy strategy;
  } strategies[] = {{"merge-queue", BaselineStrategy::MergeQueue},
                    {"post-merge", BaselineStrategy::PostMerge},
                    {"promote-pr", BaselineStrategy::PromotePr}};
  for (const auto& c : strategies) {
    EXPECT_EQ(parsed_as<CiArgs>({"ci", "r", "--baseline-strategy", c.name}).baseline_strategy,
              c.strategy);
  }

  const struct {
    std::string name;
    PrCommentMode mode;
  } comments[] = {{"auto", PrCommentMode::Auto},
                  {"always", PrCommentMode::Always},
                  {"never", PrCommentMode::Never}};
  for (const auto& c : comments) {
    EXPECT_EQ(parsed_as<CiArgs>({"ci", "r", "--pr-comment", c.name}).pr_comment, c.mode);
  }
}

// value_rejection gives the message for a refused word. Matching is exact: a capital letter, an
// underscore for a hyphen, an empty word and a trailing carriage return are all refused, and the
// carriage return is shown escaped as \r inside the message.
TEST(OptionValues, EnumeratedOptionsRefuseEveryOtherWord) {
  const struct {
    std::string command;
    std::string id;
    std::string text;
    std::string message;
  } rejected[] = {
      {"gate", "gating-mode", "Informational", "Informational not in {hard,informational,off}"},
      {"ci", "gating-mode", "soft", "soft not in {hard,informational,off}"},
      {"ci", "gating-mode", "warn", "warn not in {hard,informational,off}"},
      {"ci", "baseline-strategy", "merge_queue",
       "merge_queue not in {merge-queue,post-merge,promote-pr}"},
      {"ci", "baseline", "", " not in {none,file,auto}"},
      {"ci", "baseline", "auto\r", "auto\\r not in {none,file,auto}"},
      {"ci", "pr-comment", "Auto", "Auto not in {auto,always,never}"},
      {"prune-suite", "by-entropy", "yes", "yes not in {true,false}"},
  };
  for (const auto& c : rejected) {
    EXPECT_EQ(value_rejection(argument_of(c.command, c.id), c.text), c.message) << c.text;
  }
  // An accepted name gives no message at all, not an empty one.
  EXPECT_EQ(value_rejection(argument_of("gate", "gating-mode"), "off"), std::nullopt);
}

TEST(OptionValues, FormatsTakeTheFormatNamesExactly) {
  const struct {
    std::string name;
    InputFormat format;
  } accepted[] = {{"otel", InputFormat::Opentelemetry},
                  {"opentelemetry", InputFormat::Opentelemetry},
                  {"korvex", InputFormat::Korvex},
                  {"auto", InputFormat::Auto}};
  // otel and opentelemetry both read as Opentelemetry, and analyze --format and gate
  // --baseline-format accept the same names.
  for (const auto& c : accepted) {
    EXPECT_EQ(parsed_as<AnalyzeArgs>({"analyze", "r", "--format", c.name}).format, c.format);
    EXPECT_EQ(parsed_as<GateArgs>({"gate", "r", "--config", "c", "--baseline-format", c.name})
                  .baseline_format,
              c.format);
  }
  // Leading spaces and capitals are neither trimmed nor folded; the refusal names the formats in a
  // fixed order, including some that the accepted table does not parse.
  for (const std::string text : {"CSV", " csv", "Auto"}) {
    EXPECT_EQ(value_rejection(argument_of("analyze", "format"), text),
              "Unknown format \"" + text +
                  "\". Use one of: auto, promptfoo, langsmith, braintrust, deepeval, csv, korvex, "
                  "opentelemetry.");
  }
}

// Every name the format reader knows must appear in the help text of analyze --format; this is a
// substring search, so a name found inside a longer word also passes.
TEST(OptionValues, TheFormatHelpNamesEveryFormatTheReaderTakes) {
  const std::string help(argument_of("analyze", "format").help);
  for (const InputFormatName& known : input_format_names()) {
    EXPECT_NE(help.find(known.name), std::string::npos)
        << known.name << " is missing from: " << help;
  }
}

// A field is bound only to an argument of its own value type, and the type decides how the value
// is read: binding a count or a plain number to a rate option does not compile.
template <class Field, class Arg>
concept Binds = requires(FieldReader& r, Field& field, Arg arg) { r.bind(field, std::move(arg)); };

// min_acc_option binds a Rate or an optional Rate but not a count or a plain double; each wrong
// pairing fails to compile, and the concept turns that failure into false instead of a build
// error.
static_assert(Binds<Rate, decltype(min_acc_option(""))>);
static_assert(Binds<std::optional<Rate>, decltype(min_acc_option(""))>);
static_assert(!Binds<std::uint64_t, decltype(min_acc_option(""))>);
static_assert(!Binds<double, decltype(min_acc_option(""))>);
// The same holds for other options: an optional double cannot take the cost-per-success option, a
// string cannot take as_of_option, and a Rate cannot take the trial count.
static_assert(!Binds<std::optional<double>, decltype(max_cost_per_success_option(""))>);
static_assert(!Binds<std::string, decltype(as_of_option())>);
static_assert(!Binds<Rate, decltype(min_trials_option(""))>);
// Without a declared type, the field's type decides; a type without a reading binds nothing.
static_assert(Binds<PollInterval, ArgumentDefinition>);
// An Amount has a reading even inside an optional, while float has none, so a bare definition
// cannot bind it.
static_assert(Binds<std::optional<Amount>, ArgumentDefinition>);
static_assert(!Binds<float, ArgumentDefinition>);

// Each value type reads its own values: the same option value means what its field's type says.
TEST(OptionValues, TheFieldsTypeDecidesTheReading) {
  // The interval reads as an unsigned count and alpha as a floating value; a utilization of 100
  // stays 100.
  EXPECT_EQ(parsed_as<WatchArgs>({"watch", "r", "--interval", "10"}).interval, 10u);
  EXPECT_EQ(parsed_as<WatchArgs>({"watch", "r", "--alpha", "0.01"}).alpha, 0.01);
  EXPECT_EQ(
      parsed_as<PricingGpuArgs>({"pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost",
                                 "1", "--tokens-per-sec", "0.5", "--utilization", "100"})
          .utilization,
      100);
  // With --min-pass and --max-pass equal, the parse is accepted and min_pass keeps 0.5.
  EXPECT_EQ(
      parsed_as<PruneSuiteArgs>({"prune-suite", "r", "--min-pass", "0.5", "--max-pass", "0.5"})
          .min_pass,
      0.5);
}

}  // namespace
}  // namespace korvex
