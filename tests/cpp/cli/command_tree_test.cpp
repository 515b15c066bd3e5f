/*
 * Checks the command-line parser and the help renderer against the program's full command tree.
 * Most tests are tables of argument words, each with an expected outcome. parse puts the program
 * name in front of the words and hands them to parse_command_line. The loops then compare the
 * outcome's kind, message, matched subcommand or command path, joined by path_text. The help tests
 * render the top-level definition and its subcommands, pull names out of the Subcommands section
 * with subcommand_entries, and check wording, order and what must not appear. A last test pins how
 * the program name is taken from the first argument.
 */
#include "cli/command_tree.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/help_text.h"

namespace korvex {
namespace {

using Kind = ParseOutcome::Kind;

// The cases list only the words after the program name, so it is inserted at the front here, where
// it stands in an argument vector; words is taken by value, so the caller's list is left alone.
ParseOutcome parse(std::vector<std::string> words) {
  words.insert(words.begin(), "korvex");
  return parse_command_line(words);
}

// Joins names with single spaces and no leading space, e.g. {"korvex", "analyze"} gives "korvex
// analyze" and an empty list gives ""; the result labels failures and lets command paths be
// compared as one string.
std::string path_text(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& name : path) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Each row names one of four outcome kinds. Help and MissingSubcommand rows also carry the command
// whose help would be shown, resolved through aliases (pricing-gpu shows pricing:gpu, prune shows
// prune-suite); Version and Matches rows leave the path empty.
TEST(ParseCommandLine, TellsHelpVersionAndMissingSubcommandsApart) {
  const struct {
    std::vector<std::string> words;
    Kind kind;
    std::string path;  // the command whose help is shown
  } cases[] = {
      {{}, Kind::MissingSubcommand, "korvex"},
      {{"baseline"}, Kind::MissingSubcommand, "korvex baseline"},
      {{"--help"}, Kind::Help, "korvex"},
      {{"-h"}, Kind::Help, "korvex"},
      {{"help"}, Kind::Help, "korvex"},
      {{"help", "analyze"}, Kind::Help, "korvex analyze"},
      {{"analyze", "--help"}, Kind::Help, "korvex analyze"},
      {{"--help", "analyze"}, Kind::Help, "korvex analyze"},
      {{"help", "pricing-gpu"}, Kind::Help, "korvex pricing:gpu"},
      {{"pricing:gpu", "-h"}, Kind::Help, "korvex pricing:gpu"},
      {{"help", "baseline", "prune"}, Kind::Help, "korvex baseline prune"},
      {{"baseline", "help", "save"}, Kind::Help, "korvex baseline save"},
      {{"baseline", "diff", "--help"}, Kind::Help, "korvex baseline diff"},
      {{"prune", "--help"}, Kind::Help, "korvex prune-suite"},
      {{"help", "help"}, Kind::Help, "korvex help"},
      // With words, `help` shows the help they name, --help or not.
      {{"help", "analyze", "--help"}, Kind::Help, "korvex analyze"},
      {{"help", "baseline", "pin", "-h"}, Kind::Help, "korvex baseline pin"},
      {{"help", "--help"}, Kind::Help, "korvex help"},
      {{"-V", "help", "analyze"}, Kind::Version, ""},
      {{"--version"}, Kind::Version, ""},
      {{"-V"}, Kind::Version, ""},
      {{"--version", "analyze"}, Kind::Version, ""},
      // Help needs no required argument; after "--" or inside a trailing
      // list "-h" is a word.
      {{"gate", "-h"}, Kind::Help, "korvex gate"},
      {{"--"}, Kind::MissingSubcommand, "korvex"},
      {{"analyze", "x", "--", "-h"}, Kind::Matches, ""},
      {{"watch", "r", "cmd", "--help"}, Kind::Matches, ""},
  };
  for (const auto& c : cases) {
    const ParseOutcome outcome = parse(c.words);
    // On failure the words and the parser's own message are printed, so a row expected as Help
    // that came out as UsageError shows why.
    EXPECT_EQ(outcome.kind, c.kind) << path_text(c.words) << ": " << outcome.message;
    // An empty expected path skips this check, which is how the Version and Matches rows avoid
    // asserting anything about command_path.
    if (!c.path.empty()) {
      EXPECT_EQ(path_text(outcome.command_path), c.path);
    }
  }
}

// Every row must end in UsageError with exactly the given message. The rows cover value conversion
// and range checks, options missing their value, flags given a value, repeated options, unexpected
// words with name suggestions, help naming an unknown subcommand and missing required arguments.
// They also show that control characters in the words are escaped in the message rather than
// echoed raw.
TEST(ParseCommandLine, RejectsBadCommandLinesWithTheParsersMessage) {
  const struct {
    std::vector<std::string> words;
    // Only the part specific to the row; the loop below appends the line that every usage error
    // ends with.
    std::string message;
  } cases[] = {
      {{"analyze", "x.json", "--min-acc", "abc"},
       "--min-acc: \"abc\" is not a number; write 0.85 for 85%"},
      // Values are read whole, within their kind's range.
      {{"gate", "r", "--config", "c", "--min-acc", "0,9"},
       "--min-acc: \"0,9\" is not a number; write 0.85 for 85%"},
      {{"gate", "r", "--config", "c", "--min-acc", "90%"},
       "--min-acc: \"90%\" is not a number; write 0.85 for 85%"},
      {{"ci", "r", "--min-acc", "90"}, "--min-acc: \"90\" is more than 1; write 0.85 for 85%"},
      {{"baseline", "save", "r", "--expected-tasks", "1e3"},
       "--expected-tasks: \"1e3\" is not an integer; write a whole number such as 20"},
      {{"watch", "r", "--interval", "99999999999999999999"},
       "--interval: \"99999999999999999999\" is too large; the largest count is "
       "9223372036854775807"},
      {{"watch", "r", "--interval", "86400000"},
       "--interval: \"86400000\" is more than 3600000 (one hour); write the polling interval in "
       "milliseconds, such as 1000"},
      {{"watch", "r", "--interval", "9"},
       "--interval: \"9\" is less than 10 (the shortest interval); write the polling interval in "
       "milliseconds, such as 1000"},
      {{"watch", "r", "--interval", "0"},
       "--interval: \"0\" is less than 10 (the shortest interval); write the polling interval in "
       "milliseconds, such as 1000"},
      // --alpha is a probability: strictly between 0 and 1.
      {{"watch", "r", "--alpha=-0.05"},
       "--alpha: \"-0.05\" is not strictly between 0 and 1; write a fraction such as 0.05 or "
       "0.95"},
      {{"watch", "r", "--alpha", "0"},
       "--alpha: \"0\" is not strictly between 0 and 1; write a fraction such as 0.05 or 0.95"},
      {{"watch", "r", "--alpha", "1"},
       "--alpha: \"1\" is not strictly between 0 and 1; write a fraction such as 0.05 or 0.95"},
      // A GPU that serves nothing would save a model with prices of $0.
      {{"pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "10", "--tokens-per-sec",
        "0"},
       "--tokens-per-sec: \"0\" is not more than 0; write the sustained throughput in tokens per "
       "second, such as 2500"},
      {{"pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "10",
        "--tokens-per-sec=-5"},
       "--tokens-per-sec: \"-5\" is not more than 0; write the sustained throughput in tokens per "
       "second, such as 2500"},
      {{"pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "10", "--tokens-per-sec",
        "100", "--utilization", "0"},
       "--utilization: \"0\" is not more than 0; write the utilization in percent, such as 80 for "
       "80%"},
      {{"pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "10", "--tokens-per-sec",
        "100", "--utilization", "120"},
       "--utilization: \"120\" is more than 100; write the utilization in percent, such as 80 for "
       "80%"},
      {{"pricing:set", "--model", "", "--provider", "p", "--prompt", "1", "--completion", "2"},
       "--model: the model name is empty; write the model identifier, such as gpt-4o"},
      {{"pricing:gpu", "--cluster", "c", "--model=", "--hourly-cost", "10", "--tokens-per-sec",
        "100"},
       "--model: the model name is empty; write the model identifier, such as gpt-4o"},
      {{"analyze", "r", "--as-of", "2026-13-45"},
       "--as-of: \"2026-13-45\" is not a date; write a calendar date as YYYY-MM-DD, such as "
       "2026-01-31"},
      {{"pricing", "--as-of", "yesterday"},
       "--as-of: \"yesterday\" is not a date; write a calendar date as YYYY-MM-DD, such as "
       "2026-01-31"},
      {{"pricing:set", "--model", "m", "--provider", "p", "--prompt=-1", "--completion", "2"},
       "--prompt: \"-1\" is negative; write an amount in USD of 0 or more, such as 2.5"},
      {{"pricing:set", "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2",
        "--context=-5"},
       "--context: \"-5\" must be a non-negative integer"},
      {{"watch", "r", "--max-spend", "$5"},
       "--max-spend: \"$5\" is not a number; write an amount in USD such as 2.5"},
      {{"prune-suite", "r", "--max-pass", "70"},
       "--max-pass: \"70\" is more than 1; write 0.85 for 85%"},
      {{"analyze", "r", "--min-acc", "0.9\n::error::forged"},
       "--min-acc: \"0.9\\n::error::forged\" is not a number; write 0.85 for 85%"},
      {{"analyze", "x.json", "--min-sample=-1"},
       "--min-sample: \"-1\" must be a non-negative integer"},
      // A word that begins with "-" is never taken as the value of the option
      // before it, except by --keep; the message says how to write such a value.
      {{"analyze", "x", "--as-of", "--json"},
       "--as-of: 1 required date missing; a value beginning with \"-\" is written "
       "--as-of=--json"},
      {{"gate", "x", "--config", "--strict"},
       "--config: 1 required id missing; a value beginning with \"-\" is written "
       "--config=--strict"},
      {{"analyze", "x", "--min-acc", "-0.5"},
       "--min-acc: 1 required number missing; a value beginning with \"-\" is written "
       "--min-acc=-0.5"},
      {{"analyze", "x", "--format", "--", "y"},
       "--format: 1 required format missing; a value beginning with \"-\" is written "
       "--format=--"},
      {{"baseline", "save", "r", "--sha", "-x"},
       "--sha: 1 required sha missing; a value beginning with \"-\" is written --sha=-x"},
      {{"analyze", "x", "--as-of"}, "--as-of: 1 required date missing"},
      // "--opt=" hands the value parser the empty text, like "--opt ''".
      {{"analyze", "x", "--min-acc="}, "--min-acc: \"\" is not a number; write 0.85 for 85%"},
      {{"analyze", "x", "--min-acc", ""}, "--min-acc: \"\" is not a number; write 0.85 for 85%"},
      {{"watch", "r", "--interval="},
       "--interval: \"\" is not an integer; write a whole number such as 20"},
      {{"gate", "x", "--config", "c", "--gating-mode="},
       "--gating-mode:  not in {hard,informational,off}"},
      // A flag takes no value, in any form.
      // Flags are named as the help shows them.
      {{"analyze", "x", "--json=true"}, "--json was given a disallowed flag override"},
      {{"analyze", "x", "--json="}, "--json was given a disallowed flag override"},
      {{"analyze", "x", "--json=false"}, "--json was given a disallowed flag override"},
      {{"analyze", "x", "--3d=1"}, "--3d was given a disallowed flag override"},
      {{"analyze", "x", "--help="}, "--help was given a disallowed flag override"},
      {{"analyze", "x", "-h=1"}, "-h was given a disallowed flag override"},
      {{"analyze", "x", "--format", "csv", "--format", "auto"},
       "--format: At Most 1 required but received 2"},
      {{"analyze", "x", "--format", "csv", "--format", "auto", "--format", "csv"},
       "--format: At Most 1 required but received 3"},
      // A repeated option's bad value is what is wrong with it.
      {{"analyze", "x", "--min-acc", "0.9", "--min-acc", "abc"},
       "--min-acc: \"abc\" is not a number; write 0.85 for 85%"},
      {{"baseline", "prune", "--keep", "--dry-run"},
       "--keep: \"--dry-run\" is not an integer; write a whole number such as 20"},
      {{"gate", "x", "--config", "c", "--gating-mode", "Informational"},
       "--gating-mode: Informational not in {hard,informational,off}"},
      {{"ci", "x", "--baseline-strategy", "merge_queue"},
       "--baseline-strategy: merge_queue not in {merge-queue,post-merge,promote-pr}"},
      {{"prune-suite", "x", "--by-entropy", "yes"}, "--by-entropy: yes not in {true,false}"},
      {{"prune-suite", "x", "--format", "CSV"},
       "--format: Unknown format \"CSV\". Use one of: auto, promptfoo, langsmith, braintrust, "
       "deepeval, csv, korvex, opentelemetry."},
      // Unexpected words are listed in the order typed, and win over help and
      // version.
      {{"bogus"}, "The following argument was not expected: bogus"},
      // A word near a command's name (a slip of one or two characters, a third of the name at
      // most) suggests it; the first of equally near names wins, hidden aliases are never shown.
      {{"analyse", "r.json"},
       "The following arguments were not expected: analyse r.json\nDid you mean analyze?"},
      {{"analyse", "-h"},
       "The following arguments were not expected: analyse -h\nDid you mean analyze?"},
      {{"gaet", "x"}, "The following arguments were not expected: gaet x\nDid you mean gate?"},
      {{"baselines", "list"},
       "The following arguments were not expected: baselines list\nDid you mean baseline?"},
      {{"baseline", "sav", "r.json"},
       "The following arguments were not expected: sav r.json\nDid you mean save?"},
      {{"pricing:gpuu"},
       "The following argument was not expected: pricing:gpuu\nDid you mean pricing:gpu?"},
      {{"cli"}, "The following argument was not expected: cli\nDid you mean ci?"},
      {{"xyz"}, "The following argument was not expected: xyz"},
      {{"analysis"}, "The following argument was not expected: analysis"},
      {{"bogus", "--version"}, "The following arguments were not expected: bogus --version"},
      {{"-h", "bogus"}, "The following argument was not expected: bogus"},
      {{"analyze", "--bogus", "-h"}, "The following argument was not expected: --bogus"},
      {{"watch", "r.jsonl", "--gating-mode", "x"},
       "The following argument was not expected: --gating-mode"},
      {{"baseline", "pin", "a", "b", "c"}, "The following arguments were not expected: b c"},
      {{"baseline", "--suite", "s", "list"},
       "The following arguments were not expected: --suite s list"},
      // After "--" a word is no command, so nothing is suggested.
      {{"--", "analyze", "x"}, "The following arguments were not expected: analyze x"},
      {{"--", "analyse", "x"}, "The following arguments were not expected: analyse x"},
      {{"baseline", "show", "a", "--", "--json"},
       "The following argument was not expected: --json"},
      {{"help", "bogus"}, "the subcommand 'bogus' wasn't recognized"},
      // The usage error wins over help and version.
      {{"help", "bogus", "--help"}, "the subcommand 'bogus' wasn't recognized"},
      {{"help", "bogus", "-h"}, "the subcommand 'bogus' wasn't recognized"},
      {{"-V", "help", "bogus"}, "the subcommand 'bogus' wasn't recognized"},
      {{"help", "analyze", "extra", "--help"}, "the subcommand 'extra' wasn't recognized"},
      {{"help", "bo\x1b[2Jgus"}, "the subcommand 'bo\\x1b[2Jgus' wasn't recognized"},
      {{"analyze", "x", "--bo\ngus"}, "The following argument was not expected: --bo\\ngus"},
      {{"bogus\u202e", "x"}, "The following arguments were not expected: bogus<U+202E> x"},
      {{"analyze", "x", "--as-of", "-\n"},
       "--as-of: 1 required date missing; a value beginning with \"-\" is written --as-of=-\\n"},
      {{"help", "[analyze]"}, "the subcommand '[analyze]' wasn't recognized"},
      {{"help", "analyze", "help"}, "the subcommand 'help' wasn't recognized"},
      {{"analyze", "x", "--bogus"}, "The following argument was not expected: --bogus"},
      {{"analyze", "x", "---json"}, "The following argument was not expected: ---json"},
      // The version flag exists on the top level only.
      {{"analyze", "x", "--version"}, "The following argument was not expected: --version"},
      // Positionals are named as the help shows them.
      {{"analyze", "--"}, "<files> is required"},
      {{"analyze"}, "<files> is required"},
      {{"prune-suite"}, "<files> is required"},
      {{"baseline", "diff", "a"}, "<sha-b> is required"},
      {{"baseline", "pin"}, "<SHA> is required"},
      {{"gate", "x"}, "--config is required"},
      {{"baseline", "list", "extra"}, "The following argument was not expected: extra"},
      {{"baseline", "prune"}, "--keep is required"},
      {{"pricing:set", "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2",
        "--context", "x"},
       "--context: \"x\" is not an integer; write a whole number such as 20"},
  };
  for (const auto& c : cases) {
    const ParseOutcome outcome = parse(c.words);
    // The kind is checked apart from the message, so a row that parses as Help or Matches says so
    // directly instead of only showing a different text.
    EXPECT_EQ(outcome.kind, Kind::UsageError) << path_text(c.words);
    // Every usage error ends with a newline and the same pointer to --help, so the row's message
    // plus that trailer must equal the whole text.
    EXPECT_EQ(outcome.message, c.message + "\nRun with --help for more information.")
        << path_text(c.words);
  }
  // A file word holding the raw byte 0xFF must still be refused; only the kind is pinned here, not
  // the wording of the message.
  EXPECT_EQ(parse({"analyze", std::string("bad\xff")}).kind, Kind::UsageError);
}

// Matched results report the subcommand's own name, never the alias that was typed: pricing-gpu
// and pricing-set resolve to the colon names, prune to prune-suite. Each row supplies every
// required option and positional so that parsing reaches Matches.
TEST(ParseCommandLine, ChoosesSubcommandsByNameOrHiddenAlias) {
  const struct {
    std::vector<std::string> words;
    std::string name;
  } cases[] = {
      {{"pricing:gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "1", "--tokens-per-sec",
        "2"},
       "pricing:gpu"},
      {{"pricing-gpu", "--cluster", "c", "--model", "m", "--hourly-cost", "1", "--tokens-per-sec",
        "2"},
       "pricing:gpu"},
      {{"pricing-set", "--model", "m", "--provider", "p", "--prompt", "1", "--completion", "2"},
       "pricing:set"},
      {{"prune", "x"}, "prune-suite"},
      {{"pricing"}, "pricing"},
  };
  for (const auto& c : cases) {
    const ParseOutcome outcome = parse(c.words);
    // ASSERT ends the test at the first failed parse, printing the parser's message, instead of
    // reading matches from an outcome that did not match.
    ASSERT_EQ(outcome.kind, Kind::Matches) << outcome.message;
    EXPECT_EQ(outcome.matches.subcommand_name, c.name);
  }
}

// Gets the names listed in a help text's Subcommands section. A line equal to "Subcommands:" opens
// the section, and the next empty line closes it. Every line between yields the text from column 2
// up to the next space, so "  gate  text" gives "gate". If no space follows column 2, find returns
// npos, the count given to substr wraps to a huge value and the rest of the line is taken.
std::vector<std::string> subcommand_entries(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  std::string line;
  bool in_section = false;
  while (std::getline(lines, line)) {
    // Only an exact match opens the section, so a heading with trailing spaces would leave the
    // result empty.
    if (line == "Subcommands:") {
      in_section = true;
    } else if (line.empty()) {
      in_section = false;
    } else if (in_section) {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return names;
}

// Every command with its path, the top level first.
void collect_helps(const CommandDefinition& command, std::vector<std::string> path,
                   std::vector<std::string>& helps) {
  // Walks the tree depth first, pushing a command's help before its subcommands', so helps[0] is
  // the top level and each subcommand's help follows its parent's. path is taken by value, so each
  // branch extends its own copy with the subcommand's name.
  helps.push_back(render_help(command, path));
  for (const CommandDefinition& subcommand : command.subcommands) {
    auto sub_path = path;
    sub_path.emplace_back(subcommand.name);
    collect_helps(subcommand, sub_path, helps);
  }
}

// Checks the top-level listing order, the closing legend and the version flag, then walks every
// command's help to make sure hidden aliases never show and top-level-only text stays at the top
// level.
TEST(RenderHelp, ListsSubcommandsInOrderAndHidesAliases) {
  const std::vector<std::string> top = {"korvex"};
  const std::string help = render_help(korvex_command_definition(), top);
  // The expected order is the order of the definitions, with the alias names absent.
  EXPECT_EQ(subcommand_entries(help),
            (std::vector<std::string>{"analyze", "gate", "ci", "pricing", "pricing:gpu",
                                      "pricing:set", "watch", "baseline", "prune-suite", "help"}));
  // The top-level help must end with exactly this text, starting with the blank line that
  // separates it from the options.
  const std::string legend =
      "\n\nDocs: https://docs.korvex.dev · Exit codes: 0 pass, 1 gate failed or error, 2 usage "
      "error, 3 watch stopped the run early.\n";
  // Without this guard, help.size() - legend.size() would wrap around as an unsigned value when
  // help is shorter, and substr would throw std::out_of_range instead of failing the check.
  ASSERT_GE(help.size(), legend.size());
  EXPECT_EQ(help.substr(help.size() - legend.size()), legend);
  // Short and long names are joined by a comma with no space, as in -h,--help.
  EXPECT_NE(help.find("-V,--version"), std::string::npos);

  std::vector<std::string> helps;
  collect_helps(korvex_command_definition(), top, helps);
  // The count covers every definition reached by collect_helps, the top level included, so adding
  // or removing any command or nested command changes it.
  ASSERT_EQ(helps.size(), 18u);
  for (std::size_t index = 0; index < helps.size(); ++index) {
    EXPECT_EQ(helps[index].find("pricing-gpu"), std::string::npos) << helps[index];
    EXPECT_EQ(helps[index].find("pricing-set"), std::string::npos) << helps[index];
    // Index 0 is the top level by collect_helps' order; the checks below apply to the subcommands
    // only.
    if (index == 0) continue;
    // The after-help and the version flag belong to the top level only.
    EXPECT_EQ(helps[index].find("Exit codes:"), std::string::npos) << helps[index];
    EXPECT_EQ(helps[index].find("--version"), std::string::npos) << helps[index];
  }
  // find_subcommand's result is dereferenced without a check, so this line relies on baseline
  // existing; its own listing must keep this order too.
  EXPECT_EQ(subcommand_entries(render_help(*korvex_command_definition().find_subcommand("baseline"),
                                           std::vector<std::string>{"korvex", "baseline"})),
            (std::vector<std::string>{"save", "fetch", "promote", "pin", "list", "prune", "show",
                                      "diff", "help"}));
}

// Pins one whole help text: the description, the usage line, then each option padded to a common
// column. Each option shows its value name in angle brackets, flags show none, and -h,--help comes
// first.
TEST(RenderHelp, ShowsValueNamesDefaultsAndPossibleValues) {
  const std::vector<std::string> path = {"korvex", "pricing"};
  EXPECT_EQ(render_help(*korvex_command_definition().find_subcommand("pricing"), path),
            "Display the current Model Pricing Catalog with caching and custom rates\n"
            "Usage: korvex pricing [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -h,--help                   Print this help message and exit\n"
            "  --file <path>               Path to a custom pricing JSON file (default: "
            "./korvex.pricing.json if present)\n"
            "  --sync                      download and verify the signed live pricing catalog\n"
            "  --source <url|file>         Signed catalog feed URL or local file (default: "
            "$KORVEX_CATALOG_URL)\n"
            "  --as-of <date>              Show rates effective as of this date (YYYY-MM-DD); "
            "defaults to today\n"
            "  --json                      Output the catalog in JSON format (e.g. for generating "
            "korvex.pricing.json)\n");

  const std::string watch = render_help(*korvex_command_definition().find_subcommand("watch"),
                                        std::vector<std::string>{"korvex", "watch"});
  // A trailing command list taken after -- appears in the usage line after the positional.
  EXPECT_NE(watch.find("Usage: korvex watch [OPTIONS] <RESULTS> [-- <command>...]\n"),
            std::string::npos);
  // A default is shown in square brackets after the value name, before the description column.
  EXPECT_NE(watch.find("\n  --interval <ms> [1000]      Polling interval"), std::string::npos);

  const std::string prune = render_help(*korvex_command_definition().find_subcommand("prune-suite"),
                                        std::vector<std::string>{"korvex", "prune-suite"});
  // An option with a fixed set of values lists them in braces after the value name; with its
  // default added, the entry ends the line here.
  EXPECT_NE(prune.find("\n  --by-entropy <BY_ENTROPY>:{true,false} [true]\n"), std::string::npos);

  const std::string gate = render_help(*korvex_command_definition().find_subcommand("gate"),
                                       std::vector<std::string>{"korvex", "gate"});
  // A required option carries REQUIRED after its value name.
  EXPECT_NE(gate.find("\n  --config <id> REQUIRED      Configuration ID"), std::string::npos);
  // Each possible value of an option with described choices gets its own continuation line,
  // indented past the description column, written as value: text.
  EXPECT_NE(gate.find("\n                                informational: Informational / advisory: "
                      "run all comparisons and reports, but always exit 0\n"),
            std::string::npos);
}

// The program name is whatever follows the last slash of the first argument; an empty argument
// list, or a first argument ending in a slash, falls back to the built-in default name.
TEST(ProgramName, IsTheLastPathComponentOfTheFirstArgument) {
  EXPECT_EQ(program_name_of({}), "korvex");
  EXPECT_EQ(program_name_of({"/usr/local/bin/korvex-dev", "x"}), "korvex-dev");
  EXPECT_EQ(program_name_of({"korvex"}), "korvex");
  EXPECT_EQ(program_name_of({"dir/"}), "korvex");
}

}  // namespace
}  // namespace korvex
