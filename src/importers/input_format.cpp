/*
 * Maps input formats to the names they are given by and back, using one table in which each
 * format's own name comes before its aliases. Lookups scan the table in order, so a format's first
 * entry is the name reported for it. An unknown name yields a message that lists only the own
 * names.
 */
#include "importers/input_format.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "records/visible_text.h"

namespace korvex {

namespace {

// Order matters: a format's first entry is the name input_format_name returns, and any later entry
// for it is an alias.
constexpr std::array<InputFormatName, 9> kNames{{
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

// The formats' own names, aliases left out, for the message that lists them.
std::string own_names() {
  std::string list;
  for (auto it = kNames.begin(); it != kNames.end(); ++it) {
    // An entry is an alias when an earlier entry has its format, so "otel" is skipped.
    const bool alias = std::any_of(kNames.begin(), it, [&](const InputFormatName& earlier) {
      return earlier.format == it->format;
    });
    if (alias) continue;
    if (!list.empty()) list += ", ";
    list += it->name;
  }
  return list;
}

}  // namespace

std::span<const InputFormatName> input_format_names() {
  return kNames;
}

std::string_view input_format_name(InputFormat format) {
  for (const auto& [name, named] : kNames) {
    if (named == format) return name;
  }
  return "auto";
}

std::expected<InputFormat, std::string> parse_input_format(std::string_view name) {
  for (const auto& [known, format] : kNames) {
    if (known == name) return format;
  }
  // The unknown name is shown through visible_text, and the list names each format once.
  return std::unexpected(
      fmt::format("Unknown format \"{}\". Use one of: {}.", visible_text(name), own_names()));
}

}  // namespace korvex
