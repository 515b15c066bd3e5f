#pragma once

// The generic field reader: reads the fields of a command's argument record
// from the matches of its command, each converted by its argument's value
// parser, and the record of a chosen subcommand. Each command's reader (in
// its folder under src/commands/) is written with it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/arg_matches.h"
#include "cli/command_definitions.h"
#include "cli/value_parsers.h"
#include "importers/input_format.h"

namespace korvex {

struct ConversionError {
  enum class Kind {
    MissingSubcommand,
    UnrecognizedSubcommand,
    MissingRequiredArgument,
    // A value its own parser rejects; the parse rejects such values first.
    InvalidValue,
  };
  Kind kind;
  std::string message;
};

inline std::expected<bool, std::string> parse_boolean_word(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected(possible_values_rejection(text, possible_values(ValueKind::Boolean)));
}

template <class Enum>
std::expected<Enum, std::string> parse_choice(std::string_view text) {
  if (const auto value = parse_enum_value<Enum>(text)) return *value;
  return std::unexpected(possible_values_rejection(text, EnumValues<Enum>::values));
}

inline std::expected<std::string, std::string> keep_text(std::string_view text) {
  return std::string(text);
}

template <class Record>
struct SubcommandReader;

using IdsRead = std::set<std::string, std::less<>>;

// Reads the fields of one record from the matches of its command. The first
// failure is kept and every later read gives an empty value, so a record is
// filled in field order and stops looking at fields after a failure.
class FieldReader {
 public:
  FieldReader(const CommandDefinition& definition, const ArgMatches& matches,
              std::optional<ConversionError>& failure, IdsRead* ids_read)
      : definition_(definition), matches_(matches), failure_(failure), ids_read_(ids_read) {}

  std::vector<std::string> texts(std::string_view id) const {
    note_read(id);
    if (failure_) return {};
    const auto found = matches_.values.find(id);
    return found == matches_.values.end() ? std::vector<std::string>{} : found->second;
  }

  bool flag(std::string_view id) const {
    note_read(id);
    return !failure_ && matches_.values.find(id) != matches_.values.end();
  }

  std::optional<std::string> optional_text(std::string_view id) {
    return optional(id, keep_text);
  }
  std::string text(std::string_view id) { return required(id, keep_text); }
  std::optional<double> optional_number(std::string_view id) {
    return optional(id, parse_number_value);
  }
  double number(std::string_view id) { return required(id, parse_number_value); }
  std::optional<std::uint64_t> optional_count(std::string_view id) {
    return optional(id, parse_count_value);
  }
  std::uint64_t count(std::string_view id) { return required(id, parse_count_value); }
  std::int64_t integer(std::string_view id) { return required(id, parse_integer_value); }
  InputFormat format(std::string_view id) { return required(id, parse_format_value); }
  bool boolean(std::string_view id) { return required(id, parse_boolean_word); }
  template <class Enum>
  std::optional<Enum> optional_choice(std::string_view id) {
    return optional(id, parse_choice<Enum>);
  }
  template <class Enum>
  Enum choice(std::string_view id) {
    return required(id, parse_choice<Enum>);
  }

  // The record of the subcommand chosen below this command.
  template <class Record, std::size_t N>
  std::optional<Record> subcommand(const SubcommandReader<Record> (&readers)[N]);

 private:
  template <class Parse>
  using ValueOf = typename std::invoke_result_t<Parse, std::string_view>::value_type;

  void note_read(std::string_view id) const {
    if (ids_read_ != nullptr) ids_read_->emplace(id);
  }

  // The last value given for the argument, or nullptr.
  const std::string* given(std::string_view id) const {
    const auto found = matches_.values.find(id);
    if (found == matches_.values.end() || found->second.empty()) return nullptr;
    return &found->second.back();
  }

  template <class Parse>
  std::optional<ValueOf<Parse>> optional(std::string_view id, Parse parse) {
    note_read(id);
    if (failure_) return std::nullopt;
    const std::string* value = given(id);
    if (value == nullptr) return std::nullopt;
    return converted(*value, parse);
  }

  template <class Parse>
  ValueOf<Parse> required(std::string_view id, Parse parse) {
    note_read(id);
    if (failure_) return {};
    if (const std::string* value = given(id)) {
      return converted(*value, parse).value_or(ValueOf<Parse>{});
    }
    const ArgumentDefinition* arg = definition_.find_arg(id);
    if (arg == nullptr || !arg->default_text) {
      failure_ = ConversionError{
          ConversionError::Kind::MissingRequiredArgument,
          fmt::format("the following required argument was not provided: {}", id)};
      return {};
    }
    return converted(*arg->default_text, parse).value_or(ValueOf<Parse>{});
  }

  template <class Parse>
  std::optional<ValueOf<Parse>> converted(std::string_view text, Parse parse) {
    auto result = parse(text);
    if (result) return std::move(*result);
    failure_ = ConversionError{ConversionError::Kind::InvalidValue, std::move(result.error())};
    return std::nullopt;
  }

  const CommandDefinition& definition_;
  const ArgMatches& matches_;
  std::optional<ConversionError>& failure_;
  IdsRead* ids_read_;
};

// How the record of one subcommand is read: the subcommand's name and the
// function that reads its fields.
template <class Record>
struct SubcommandReader {
  std::string_view name;
  Record (*read)(FieldReader&);
};

// The record of the subcommand chosen under `parent`, or the failure of a
// missing or unknown one.
template <class Record, std::size_t N>
std::optional<Record> convert_subcommand(const CommandDefinition& parent, const ArgMatches& matches,
                                         const SubcommandReader<Record> (&readers)[N],
                                         std::optional<ConversionError>& failure,
                                         IdsRead* ids_read) {
  if (matches.subcommand_name.empty() || !matches.subcommand) {
    failure = ConversionError{ConversionError::Kind::MissingSubcommand,
                              "a subcommand is required but one was not provided"};
    return std::nullopt;
  }
  for (const SubcommandReader<Record>& subcommand_reader : readers) {
    if (subcommand_reader.name != matches.subcommand_name) continue;
    const CommandDefinition* definition = parent.find_subcommand(subcommand_reader.name);
    if (definition == nullptr) break;
    FieldReader field_reader(*definition, *matches.subcommand, failure, ids_read);
    Record record = subcommand_reader.read(field_reader);
    if (failure) return std::nullopt;
    return record;
  }
  failure = ConversionError{
      ConversionError::Kind::UnrecognizedSubcommand,
      fmt::format("the subcommand '{}' wasn't recognized", matches.subcommand_name)};
  return std::nullopt;
}

template <class Record, std::size_t N>
std::optional<Record> FieldReader::subcommand(const SubcommandReader<Record> (&readers)[N]) {
  if (failure_) return std::nullopt;
  return convert_subcommand(definition_, matches_, readers, failure_, ids_read_);
}

}  // namespace korvex
