#include "importers/input_format.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "records/visible_text.h"

namespace korvex {

std::expected<InputFormat, std::string> parse_input_format(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, InputFormat>, 9> kNames{{
      {"auto", InputFormat::Auto},
      {"promptfoo", InputFormat::Promptfoo},
      {"langsmith", InputFormat::Langsmith},
      {"braintrust", InputFormat::Braintrust},
      {"deepeval", InputFormat::Deepeval},
      {"csv", InputFormat::Csv},
      {"korvex", InputFormat::Korvex},
      {"opentelemetry", InputFormat::Opentelemetry},
      {"otel", InputFormat::Opentelemetry},
  }};
  for (const auto& [known, format] : kNames) {
    if (known == name) return format;
  }
  return std::unexpected(fmt::format(
      "Unknown format \"{}\". Use one of: auto, promptfoo, langsmith, braintrust, deepeval, csv, "
      "korvex, opentelemetry.",
      visible_text(name)));
}

}  // namespace korvex
