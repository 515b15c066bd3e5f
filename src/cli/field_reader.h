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
    // Values that are each valid but have no sense together (FieldReader::refuse).
    Refused,
  };
  Kind kind;
  std::string message;
};

using IdsRead = std::set<std::string, std::less<>>;

// How a value of type T is read. The framework reads its own types here: a
// number (`double`), a count (`std::uint64_t`), an integer (`std::int64_t`)
// and the words true and false (TrueOrFalse); text (`std::string`) is taken as
// typed, and a `bool` is a flag, which takes no value. A command specializes
// OptionValue for its own types, beside the options that take them: an
// enumeration has `choices`, its possible values in the order of its
// enumerators; any other type has `parse`, which gives the value or the
// message of its rejection, and may have `choices` to show in help. Either may
// name its value in help (`value_name`) for an option that names none. A type
// that reads itself (ReadsItself) needs none. So the type of the field that an
// argument fills decides how its value is read.
template <class T>
struct OptionValue;

template <class T>
concept ChoiceValue = std::is_enum_v<T> && requires { OptionValue<T>::choices; };

// A value type that reads itself: a static `read`, which gives the value or
// the message of its rejection, and the `value_name` that help shows for it.
// Such a type needs no OptionValue of its own: this one reads it.
template <class T>
concept ReadsItself = requires(std::string_view text) {
  { T::read(text) } -> std::same_as<std::expected<T, std::string>>;
  { T::value_name } -> std::convertible_to<std::string_view>;
};

template <ReadsItself T>
struct OptionValue<T> {
  static constexpr auto parse = T::read;
  static constexpr std::string_view value_name = T::value_name;
};

template <class T>
concept ParsedValue = requires(std::string_view text) {
  { OptionValue<T>::parse(text) } -> std::same_as<std::expected<T, std::string>>;
};

// A value written as the word true or false, for an option that takes one;
// a `bool` field is a flag.
struct TrueOrFalse {
  bool value = false;

  constexpr operator bool() const { return value; }
  bool operator==(const TrueOrFalse&) const = default;
};

template <>
struct OptionValue<double> {
  static constexpr auto parse = parse_number_value;
  static constexpr std::string_view value_name = "number";
};

template <>
struct OptionValue<std::uint64_t> {
  static constexpr auto parse = parse_count_value;
  static constexpr std::string_view value_name = "number";
};

template <>
struct OptionValue<std::int64_t> {
  static constexpr auto parse = parse_integer_value;
  static constexpr std::string_view value_name = "number";
};

template <>
struct OptionValue<TrueOrFalse> {
  static constexpr std::span<const PossibleValue> choices = kBooleanValues;
  static std::expected<TrueOrFalse, std::string> parse(std::string_view text);
};

// A value that an option reads: a type with an OptionValue, or text.
template <class T>
concept OptionValueType = ChoiceValue<T> || ParsedValue<T> || std::same_as<T, std::string>;

// The value type of a field: T for a field of type T or std::optional<T>.
template <class Field>
struct FieldValueOf {
  using type = Field;
};
template <class T>
struct FieldValueOf<std::optional<T>> {
  using type = T;
};

// An argument declared with the type of its value, as the options that
// several commands share are: it binds only a field of that type (or an
// optional one), so an option bound to a field of another type does not
// compile.
template <class T>
struct TypedArgument : ArgumentDefinition {};

template <class T>
TypedArgument<T> typed_argument(ArgumentDefinition arg) {
  return TypedArgument<T>{std::move(arg)};
}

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
// argument, else the argument's default, read by the field's value type: a
// list takes every value, a flag is true when given, an optional field stays
// absent when there is no value, and a field of any other type without a
// value is a missing required argument. The first failure is kept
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
  // `definitions`, completed by the field's type (whether it takes a value,
  // its possible values, its check and its value name).
  explicit FieldReader(std::vector<ArgumentDefinition>& definitions) : definitions_(&definitions) {}

  // A list takes every word given.
  void bind(std::vector<std::string>& field, ArgumentDefinition arg);
  // A flag is true when given.
  void bind(bool& field, ArgumentDefinition arg);

  // Any other field takes what its value type reads (see OptionValue).
  template <class Field>
    requires OptionValueType<typename FieldValueOf<Field>::type>
  void bind(Field& field, ArgumentDefinition arg) {
    using T = typename FieldValueOf<Field>::type;
    if constexpr (requires { OptionValue<T>::choices; }) {
      arg.choices = OptionValue<T>::choices;
    }
    if constexpr (requires { OptionValue<T>::value_name; }) {
      if (arg.value_name.empty()) arg.value_name = OptionValue<T>::value_name;
    }
    if constexpr (std::same_as<T, std::string>) {
      read(field, std::move(arg), keep_text);
    } else {
      constexpr auto parse = parser_of<T>();
      arg.check = rejection_of<parse>;
      read(field, std::move(arg), parse);
    }
  }

  // An argument declared with its value type binds a field of that type only.
  template <class Field, class T>
    requires std::same_as<typename FieldValueOf<Field>::type, T>
  void bind(Field& field, TypedArgument<T> arg) {
    bind(field, static_cast<ArgumentDefinition&&>(arg));
  }
  template <class Field, class T>
  void bind(Field& field, TypedArgument<T> arg) = delete;

  // Refuses the record with `refusal()`, a usage error, when it gives a
  // message: for values that are each valid but have no sense together.
  // Called after the bindings of the fields it looks at; nothing happens
  // when only the definitions are collected or a field has failed.
  template <class Refusal>
  void refuse(Refusal refusal) {
    if (definitions_ != nullptr || *failure_) return;
    if (std::optional<std::string> message = refusal()) {
      *failure_ = ConversionError{ConversionError::Kind::Refused, std::move(*message)};
    }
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

  static std::expected<std::string, std::string> keep_text(std::string_view text) {
    return std::string(text);
  }

  // The parser of a value type: its own, or the names of its possible values
  // for an enumeration.
  template <class T>
  static constexpr auto parser_of() {
    if constexpr (ParsedValue<T>) {
      return OptionValue<T>::parse;
    } else {
      return &enumerator_of<T>;
    }
  }

  // Notes the argument; false when its field is not to be read (only the
  // definitions are collected, or an earlier field failed).
  bool begin(ArgumentDefinition& arg);

  // The text to convert: the last value given for the argument, else its
  // default; nullopt when it has neither.
  std::optional<std::string> value_text(const ArgumentDefinition& arg) const;

  void fail_missing(const ArgumentDefinition& arg);

  // The value that `parse` reads from the text; its rejection is kept as the
  // failure.
  template <class Parse>
  std::optional<ValueOf<Parse>> converted(std::string_view text, Parse parse) {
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
    if (auto value = converted(*text, parse)) field = std::move(*value);
  }

  template <class T, class Parse>
  void read(std::optional<T>& field, ArgumentDefinition arg, Parse parse) {
    if (!begin(arg)) return;
    const std::optional<std::string> text = value_text(arg);
    if (text) field = converted(*text, parse);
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
