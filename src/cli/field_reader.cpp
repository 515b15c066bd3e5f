/*
 * Fills record fields from parsed matches. `begin` decides per argument whether to collect its
 * definition or to read, `value_text` picks the text, and the bind overloads build on both. Every
 * failure goes into the shared optional, and once it is set, later fields are skipped.
 */
#include "cli/field_reader.h"

#include <fmt/format.h>

namespace korvex {
std::expected<TrueOrFalse, std::string> OptionValue<TrueOrFalse>::parse(std::string_view text) {
  auto index = parse_possible_value(kBooleanValues, text);
  if (!index) return std::unexpected(std::move(index.error()));
  // The first entry of kBooleanValues reads as true; any other index reads as false.
  return TrueOrFalse{*index == 0};
}

std::optional<std::size_t> chosen_subcommand(const CommandDefinition& parent,
                                             const ArgMatches& matches,
                                             std::optional<ConversionError>& failure) {
  // Both the name and the nested matches are required, because `subcommand` then dereferences
  // `matches_->subcommand`.
  if (matches.subcommand_name.empty() || !matches.subcommand) {
    failure = ConversionError{ConversionError::Kind::MissingSubcommand,
                              "a subcommand is required but one was not provided"};
    return std::nullopt;
  }
  // The position matches the entries' order, since `subcommand_definitions` builds the definitions
  // from the entries in order.
  for (std::size_t index = 0; index < parent.subcommands.size(); ++index) {
    if (parent.subcommands[index].name == matches.subcommand_name) return index;
  }
  failure = ConversionError{
      ConversionError::Kind::UnrecognizedSubcommand,
      fmt::format("the subcommand '{}' wasn't recognized", matches.subcommand_name)};
  return std::nullopt;
}

bool FieldReader::begin(ArgumentDefinition& arg) {
  if (definitions_ != nullptr) {
    // The argument is moved out, so callers return without reading it.
    definitions_->push_back(std::move(arg));
    return false;
  }
  // The identifier is recorded even when an earlier field has failed.
  if (ids_read_ != nullptr) ids_read_->emplace(arg.id);
  return !*failure_;
}

std::optional<std::string> FieldReader::value_text(const ArgumentDefinition& arg) const {
  const auto found = matches_->values.find(arg.id);
  // With "--x 1 --x 2", "2" wins; an empty list falls back to the default.
  if (found != matches_->values.end() && !found->second.empty()) return found->second.back();
  return arg.default_text;
}

void FieldReader::fail_missing(const ArgumentDefinition& arg) {
  *failure_ =
      ConversionError{ConversionError::Kind::MissingRequiredArgument,
                      fmt::format("the following required argument was not provided: {}", arg.id)};
}

void FieldReader::bind(std::vector<std::string>& field, ArgumentDefinition arg) {
  if (!begin(arg)) return;
  const auto found = matches_->values.find(arg.id);
  if (found != matches_->values.end()) field = found->second;
}

void FieldReader::bind(bool& field, ArgumentDefinition arg) {
  // This is set before `begin`, so the collected definition is marked as a flag.
  arg.flag = true;
  if (!begin(arg)) return;
  field = matches_->values.contains(arg.id);
}

}  // namespace korvex
