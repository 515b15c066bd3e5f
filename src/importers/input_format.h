#pragma once

#include <expected>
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

// Maps a format name to its format. Names are matched byte for byte, case
// included and without trimming; "otel" is an alias of "opentelemetry".
std::expected<InputFormat, std::string> parse_input_format(std::string_view name);

}  // namespace korvex
