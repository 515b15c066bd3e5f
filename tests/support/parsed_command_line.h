#pragma once

// The argument record a command line converts into, for tests of the commands' definitions and
// readers.

#include <any>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_conversion.h"
#include "cli/command_tree.h"

namespace korvex::testing {

// Parses the words after the program name and converts the parse result.
inline Cli parsed(std::vector<std::string> words) {
  words.insert(words.begin(), "korvex");
  const ParseOutcome outcome = parse_command_line(words);
  EXPECT_EQ(outcome.kind, ParseOutcome::Kind::Matches) << outcome.message;
  auto cli = command_from_matches(outcome.matches);
  if (!cli) {
    ADD_FAILURE() << cli.error().message;
    return {};
  }
  return std::move(*cli);
}

// The record of the chosen command, which must be a Record.
template <class Record>
Record parsed_as(std::vector<std::string> words) {
  const Cli cli = parsed(std::move(words));
  const Record* record = std::any_cast<Record>(&cli.args);
  EXPECT_NE(record, nullptr);
  return record != nullptr ? *record : Record{};
}

}  // namespace korvex::testing
