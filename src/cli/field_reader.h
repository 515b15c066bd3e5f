#pragma once

// The field reader: fills a command's argument record from the matches of its
// command. A command binds each field of its record to the definition of the
// argument that fills it, in the order of its help, in one function of its
// own; run over the matches that function fills the record, and run over
// nothing it gives the command's argument definitions. So an argument and its
// field are written once, together, and the identifier of an argument is
// never spelled twice.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/arg_matches.h"
#include "cli/command_definitions.h"
#include "cli/value_parsers.h"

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

using IdsRead = std::set<std::string, std::less<>>;

// How a value of a command's own type is read, specialized by the command
// beside the option that takes it: an enumeration has `choices`, its possible
// values in the order of its enumerators; any other type has `parse`, which
// gives the value or the message of its rejection.
template <class T>
struct OptionValue;

template <class T>
concept ChoiceValue = std::is_enum_v<T> && requires { OptionValue<T>::choices; };

template <class T>
concept ParsedValue = requires(std::string_view text) {
  { OptionValue<T>::parse(text) } -> std::same_as<std::expected<T, std::string>>;
};

class FieldReader;

// A subcommand as its parent command knows it: its definition, and the reader
// of its record as the parent's record type.
template <class Record>
struct SubcommandEntry {
  CommandDefinition (*definition)();
  Record (*read)(FieldReader&);
};

// The definitions of the entries' commands, in the order of the entries: the
// subcommands of their parent, so that the parent's subcommand at an index is
// the entry at that index.
template <class Entries>
std::vector<CommandDefinition> subcommand_definitions(const Entries& entries) {
  std::vector<CommandDefinition> definitions;
  for (const auto& entry : entries) definitions.push_back(entry.definition());
  return definitions;
}

// The position of the subcommand that the matches chose among the
// subcommands of `parent`, or nullopt with the failure of a missing or
// unknown one.
std::optional<std::size_t> chosen_subcommand(const CommandDefinition& parent,
                                             const ArgMatches& matches,
                                             std::optional<ConversionError>& failure);

// Reads the fields of one record. A bound field takes the value given for its
// argument, else the argument's default, converted by the argument's value
// parser: a list takes every value, a flag is true when given, an optional
// field stays absent when there is no value, and a field of any other type
// without a value is a missing required argument. The first failure is kept
// and every later field keeps its initial value, so a record is filled in
// binding order and stops at its first failure.
class FieldReader {
 public:
  // Reads from the matches of the command `definition`. When `ids_read` is
  // given, the identifier of every argument bound, given or not, is added to
  // it, so that a test can hold the records against the definitions.
  FieldReader(const CommandDefinition& definition, const ArgMatches& matches,
              std::optional<ConversionError>& failure, IdsRead* ids_read)
      : definition_(&definition), matches_(&matches), failure_(&failure), ids_read_(ids_read) {}

  // Reads nothing and adds the definition of every argument bound to
  // `definitions`, completed by the field's type (its possible values or
  // check).
  explicit FieldReader(std::vector<ArgumentDefinition>& definitions)
      : definitions_(&definitions) {}

  void bind(std::vector<std::string>& field, ArgumentDefinition arg);
  // A Flag is true when given; a Boolean takes the words true and false.
  void bind(bool& field, ArgumentDefinition arg);
  void bind(std::string& field, ArgumentDefinition arg);
  void bind(std::optional<std::string>& field, ArgumentDefinition arg);
  void bind(double& field, ArgumentDefinition arg);
  void bind(std::optional<double>& field, ArgumentDefinition arg);
  void bind(std::uint64_t& field, ArgumentDefinition arg);
  void bind(std::optional<std::uint64_t>& field, ArgumentDefinition arg);
  void bind(std::int64_t& field, ArgumentDefinition arg);

  // An enumeration takes the names of its possible values.
  template <ChoiceValue Enum>
  void bind(Enum& field, ArgumentDefinition arg) {
    arg.choices = OptionValue<Enum>::choices;
    read(field, std::move(arg), enumerator_of<Enum>);
  }
  template <ChoiceValue Enum>
  void bind(std::optional<Enum>& field, ArgumentDefinition arg) {
    arg.choices = OptionValue<Enum>::choices;
    read(field, std::move(arg), enumerator_of<Enum>);
  }

  // Any other type of a command's own takes what its parser accepts.
  template <ParsedValue T>
    requires(!ChoiceValue<T>)
  void bind(T& field, ArgumentDefinition arg) {
    arg.check = rejection_of<OptionValue<T>::parse>;
    read(field, std::move(arg), OptionValue<T>::parse);
  }

  // The record of the subcommand chosen below this command, read by the
  // entry at the subcommand's position; nullopt on a failure, and when only
  // the definitions are collected (a command with subcommands has no
  // arguments of its own).
  template <class Record, std::size_t N>
  std::optional<Record> subcommand(const SubcommandEntry<Record> (&entries)[N]) {
    if (definitions_ != nullptr || *failure_) return std::nullopt;
    const std::optional<std::size_t> index = chosen_subcommand(*definition_, *matches_, *failure_);
    if (!index || *index >= N) return std::nullopt;
    FieldReader reader(definition_->subcommands[*index], *matches_->subcommand, *failure_,
                       ids_read_);
    Record record = entries[*index].read(reader);
    if (*failure_) return std::nullopt;
    return record;
  }

 private:
  template <class Parse>
  using ValueOf = typename std::invoke_result_t<Parse, std::string_view>::value_type;

  template <class Enum>
  static std::expected<Enum, std::string> enumerator_of(std::string_view text) {
    auto index = parse_possible_value(OptionValue<Enum>::choices, text);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<Enum>(*index);
  }

  // Notes the argument; false when its field is not to be read (only the
  // definitions are collected, or an earlier field failed).
  bool begin(ArgumentDefinition& arg);

  // The text to convert: the last value given for the argument, else its
  // default; nullopt when it has neither.
  std::optional<std::string> value_text(const ArgumentDefinition& arg) const;

  void fail_missing(const ArgumentDefinition& arg);

  // Keeps the rejection of the text by the argument's own check or by
  // `parse` as the failure.
  template <class Parse>
  std::optional<ValueOf<Parse>> converted(const ArgumentDefinition& arg, std::string_view text,
                                          Parse parse) {
    if (auto rejection = value_rejection(arg, text)) {
      *failure_ = ConversionError{ConversionError::Kind::InvalidValue, std::move(*rejection)};
      return std::nullopt;
    }
    auto result = parse(text);
    if (result) return std::move(*result);
    *failure_ = ConversionError{ConversionError::Kind::InvalidValue, std::move(result.error())};
    return std::nullopt;
  }

  template <class T, class Parse>
  void read(T& field, ArgumentDefinition arg, Parse parse) {
    if (!begin(arg)) return;
    const std::optional<std::string> text = value_text(arg);
    if (!text) return fail_missing(arg);
    if (auto value = converted(arg, *text, parse)) field = std::move(*value);
  }

  template <class T, class Parse>
  void read(std::optional<T>& field, ArgumentDefinition arg, Parse parse) {
    if (!begin(arg)) return;
    const std::optional<std::string> text = value_text(arg);
    if (text) field = converted(arg, *text, parse);
  }

  const CommandDefinition* definition_ = nullptr;
  const ArgMatches* matches_ = nullptr;
  std::optional<ConversionError>* failure_ = nullptr;
  IdsRead* ids_read_ = nullptr;
  std::vector<ArgumentDefinition>* definitions_ = nullptr;
};

// A command's binding of its record's fields to its arguments.
template <class Record>
using FieldBindings = void (*)(FieldReader&, Record&);

// The definitions of the arguments that `fields` binds, in its order.
template <class Record>
std::vector<ArgumentDefinition> argument_definitions(FieldBindings<Record> fields) {
  std::vector<ArgumentDefinition> definitions;
  FieldReader collector(definitions);
  Record unused{};
  fields(collector, unused);
  return definitions;
}

// The record whose fields `fields` binds, read by the reader.
template <class Record>
Record read_fields(FieldReader& r, FieldBindings<Record> fields) {
  Record record{};
  fields(r, record);
  return record;
}

}  // namespace korvex
