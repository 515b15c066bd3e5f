#pragma once

// The `analyze` command as the dispatcher sees it: the argument record a
// successful parse fills, the definition the parser and the help are set up
// from, the reader that fills the record from the matches, and the handler.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"
#include "importers/input_format.h"
#include "records/checked_values.h"

namespace korvex {

struct AnalyzeArgs {
  std::vector<std::string> files;
  InputFormat format = InputFormat::Auto;
  std::optional<Rate> min_acc;
  std::optional<Amount> max_cost;
  bool three_d = false;
  bool confidence = false;
  std::optional<std::uint64_t> min_sample;
  bool json = false;
  bool reprice = false;
  std::optional<Date> as_of;
  bool by_step = false;
  std::optional<std::string> pricing_file;

  bool operator==(const AnalyzeArgs&) const = default;
};

// The definition of `analyze`: its name, about text and arguments.
CommandDefinition analyze_command_definition();

AnalyzeArgs read_analyze_args(FieldReader& r);

// Runs `analyze`: prints its output and failures, and returns the exit code.
int run_analyze_command(const AnalyzeArgs& args);

}  // namespace korvex
