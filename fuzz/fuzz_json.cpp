// parse_json_text and the JSON writer: a parsed document written back (compact
// and pretty) and parsed again is the same value, writing is idempotent, and
// every error names a line and a column.

#include <cstdint>
#include <regex>
#include <string>

#include "fuzz_support.h"
#include "records/json_text.h"
#include "records/json_writer.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto parsed = parse_json_text(text);
  if (!parsed) {
    static const std::regex error_form("Invalid JSON: .+ at line [1-9][0-9]* column [1-9][0-9]*");
    fuzz::check(std::regex_match(parsed.error(), error_form), "error names line and column",
                parsed.error());
    return 0;
  }
  for (const bool pretty : {false, true}) {
    const std::string written = to_json_text(*parsed, pretty);
    auto again = parse_json_text(written);
    fuzz::check(again.has_value(), "written document parses again", written);
    fuzz::check(fuzz::same_json(*parsed, *again), "written document reads as the same value",
                written);
    fuzz::check(to_json_text(*again, pretty) == written, "writing is idempotent", written);
  }
  return 0;
}
