// Every word of the command line reaches the chosen command unchanged and in
// order: a table of the word lists a parser library's conventions would
// alter, and a property over generated word lists.

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_tree.h"
#include "support/generated_command_line.h"

namespace korvex {
namespace {

using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

std::string shown(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "] ";
  return text;
}

TEST(CommandLineWords, ReachTheCommandAsTyped) {
  const std::string python_args = "import sys;print(sys.argv)";
  const struct {
    std::vector<std::string> words;
    Values values;  // of the chosen command, by argument identifier
  } cases[] = {
      // No container syntax: brackets and commas are part of the word.
      {{"analyze", "r.json", "[]"}, {{"files", {"r.json", "[]"}}}},
      {{"analyze", "[a,b]", "a,b", "[", "]", ",", "{}"},
       {{"files", {"[a,b]", "a,b", "[", "]", ",", "{}"}}}},
      {{"watch", "r.jsonl", "--max-spend", "1", "--", "python3", "-c", python_args,
        "[\"a\", \"b\"]"},
       {{"results", {"r.jsonl"}},
        {"max-spend", {"1"}},
        {"command", {"python3", "-c", python_args, "[\"a\", \"b\"]"}}}},
      {{"watch", "r.jsonl", "--max-spend", "1", "--", "[]"},
       {{"results", {"r.jsonl"}}, {"max-spend", {"1"}}, {"command", {"[]"}}}},
      {{"watch", "r.jsonl", "--", "[python3,-c,print(7)]"},
       {{"results", {"r.jsonl"}}, {"command", {"[python3,-c,print(7)]"}}}},
      // No terminator words: "++" is a word like any other.
      {{"analyze", "r.json", "++"}, {{"files", {"r.json", "++"}}}},
      {{"analyze", "++", "--json"}, {{"files", {"++"}}, {"json", {}}}},
      {{"watch", "r", "--", "++", "x"}, {{"results", {"r"}}, {"command", {"++", "x"}}}},
      // "--opt=" is the empty value; the value is everything after the first "=".
      {{"analyze", "r.json", "--pricing-file=", "--json"},
       {{"files", {"r.json"}}, {"pricing-file", {""}}, {"json", {}}}},
      {{"analyze", "--pricing-file=", "a.json", "b.json", "--reprice"},
       {{"files", {"a.json", "b.json"}}, {"pricing-file", {""}}, {"reprice", {}}}},
      {{"watch", "r.jsonl", "--max-spend", "100", "--status-file=", "--", "cmd"},
       {{"results", {"r.jsonl"}},
        {"max-spend", {"100"}},
        {"status-file", {""}},
        {"command", {"cmd"}}}},
      {{"analyze", "r", "--pricing-file=2024=01"},
       {{"files", {"r"}}, {"pricing-file", {"2024=01"}}}},
      {{"analyze", "r", "--min-acc=-0.5", "--pricing-file", ""},
       {{"files", {"r"}}, {"min-acc", {"-0.5"}}, {"pricing-file", {""}}}},
      {{"baseline", "prune", "--keep", "-1"}, {{"keep", {"-1"}}}},
      {{"baseline", "prune", "--keep=-1", "--dry-run"}, {{"keep", {"-1"}}, {"dry-run", {}}}},
      // "--" in each position: the chosen command's first one ends its
      // options and is dropped; every later one is a word.
      {{"analyze", "r.json", "--"}, {{"files", {"r.json"}}}},
      {{"analyze", "--", "--x", "--", "-h", "-"}, {{"files", {"--x", "--", "-h", "-"}}}},
      {{"analyze", "a", "--", "b"}, {{"files", {"a", "b"}}}},
      {{"analyze", "a", "--json", "b"}, {{"files", {"a", "b"}}, {"json", {}}}},
      {{"watch", "--", "r", "-h"}, {{"results", {"r"}}, {"command", {"-h"}}}},
      {{"watch", "r", "--"}, {{"results", {"r"}}}},
      {{"watch", "r", "--", "--", "x"}, {{"results", {"r"}}, {"command", {"--", "x"}}}},
      {{"watch", "r", "cmd", "--", "x"}, {{"results", {"r"}}, {"command", {"cmd", "--", "x"}}}},
      // A trailing list takes hyphen-leading words once it has started.
      {{"watch", "r", "python", "--fast", "--json"},
       {{"results", {"r"}}, {"command", {"python", "--fast", "--json"}}}},
      {{"watch", "--json", "r", "--interval=50", "run", "-x"},
       {{"results", {"r"}}, {"json", {}}, {"interval", {"50"}}, {"command", {"run", "-x"}}}},
      // "-", a negative number and the empty word are positional words.
      {{"analyze", "-", "-5", ""}, {{"files", {"-", "-5", ""}}}},
      {{"baseline", "show", "--", "--weird"}, {{"reference", {"--weird"}}}},
      {{"baseline", "diff", "[a]", "b,c", "--config", "[x]"},
       {{"sha_a", {"[a]"}}, {"sha_b", {"b,c"}}, {"config", {"[x]"}}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"korvex"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ParseOutcome outcome = parse_command_line(args);
    ASSERT_EQ(outcome.kind, ParseOutcome::Kind::Matches) << shown(c.words) << outcome.message;
    const ArgMatches* leaf = &outcome.matches;
    while (leaf->subcommand) leaf = leaf->subcommand.get();
    EXPECT_EQ(leaf->values, c.values) << shown(c.words);
  }
}

TEST(CommandLineWords, GeneratedWordListsReachTheRecordUnchangedAndInOrder) {
  std::mt19937_64 random(20261214);
  auto choose = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  for (int round = 0; round < 20000; ++round) {
    const testing::GeneratedCommandLine line = testing::generate_command_line(choose);
    const auto failure = testing::check_generated_command_line(line);
    ASSERT_FALSE(failure.has_value()) << *failure;
  }
}

}  // namespace
}  // namespace korvex
