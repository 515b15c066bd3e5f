#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace korvex {

// The input formats an evaluation export can be read as; the codes are
// stable and shared with the Python layer.
enum class InputFormat {
  Auto = 0,
  Promptfoo = 1,
  Langsmith = 2,
  Braintrust = 3,
  Deepeval = 4,
  Csv = 5,
  Korvex = 6,
  Opentelemetry = 7,
};

// A name a format is given by on the command line and in the Python API.
struct InputFormatName {
  std::string_view name;
  InputFormat format;
};

// Every name parse_input_format takes, each format's own name before its aliases.
std::span<const InputFormatName> input_format_names();

// The format's own name ("promptfoo", "opentelemetry"), as the format
// options take it.
std::string_view input_format_name(InputFormat format);

// Maps a format name to its format. Names are matched byte for byte, case
// included and without trimming; "otel" is an alias of "opentelemetry".
std::expected<InputFormat, std::string> parse_input_format(std::string_view name);

}  // namespace korvex
