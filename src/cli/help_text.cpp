#include "cli/help_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/text_width.h"

namespace korvex {
namespace {

// Descriptions start in this column, as in the parser's own help; a longer
// name column puts the description on the next line.
constexpr std::size_t kNameColumnWidth = 30;

// One help entry: the indented name column, then the description, whose
// further lines are indented to the description column.
void append_entry(std::string& out, std::string_view name, std::string_view description) {
  const std::string column = fmt::format("  {}", name);
  out += pad_end(column, kNameColumnWidth);
  if (!description.empty()) {
    if (utf16_length(column) >= kNameColumnWidth) {
      out += '\n';
      out += std::string(kNameColumnWidth, ' ');
    }
    for (const char c : description) {
      out += c;
      if (c == '\n') out += std::string(kNameColumnWidth, ' ');
    }
  }
  // The padding of an entry without a description is not kept at line end.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
}

std::string positional_display(const ArgumentDefinition& arg) {
  return fmt::format("<{}>{}", arg.value_name, arg.multiple ? "..." : "");
}

std::string positional_name_column(const ArgumentDefinition& arg) {
  return positional_display(arg) + (arg.required ? " REQUIRED" : "");
}

std::string option_name_column(const ArgumentDefinition& arg) {
  std::string column(arg.long_name);
  if (arg.takes_value()) {
    column += fmt::format(" <{}>", arg.value_name);
    const auto values = possible_values(arg);
    if (!values.empty()) column += fmt::format(":{{{}}}", joined_value_names(values));
  }
  if (arg.default_text) column += fmt::format(" [{}]", *arg.default_text);
  if (arg.required) column += " REQUIRED";
  return column;
}

// The help text, followed by one line per possible value that has a help
// text of its own.
std::string option_description(const ArgumentDefinition& arg) {
  std::string description(arg.help);
  for (const PossibleValue& value : possible_values(arg)) {
    if (value.help.empty()) continue;
    description += fmt::format("\n  {}: {}", value.name, value.help);
  }
  return description;
}

bool has_positionals(const CommandDefinition& command) {
  for (const ArgumentDefinition& arg : command.args) {
    if (arg.positional()) return true;
  }
  return false;
}

}  // namespace

std::string render_usage_line(const CommandDefinition& command, std::span<const std::string> path) {
  std::string line = fmt::format("Usage: {} [OPTIONS]", fmt::join(path, " "));
  for (const ArgumentDefinition& arg : command.args) {
    if (!arg.positional()) continue;
    if (arg.trailing) {
      line += fmt::format(" [-- {}]", positional_display(arg));
    } else if (arg.required) {
      line += ' ' + positional_display(arg);
    } else {
      line += fmt::format(" [{}]", positional_display(arg));
    }
  }
  if (!command.subcommands.empty()) line += " SUBCOMMAND";
  return line;
}

std::string render_help(const CommandDefinition& command, std::span<const std::string> path) {
  const bool top_level = path.size() == 1;
  std::string out;
  if (!command.about.empty()) {
    out += command.about;
    out += '\n';
  }
  out += render_usage_line(command, path);
  out += '\n';

  if (has_positionals(command)) {
    out += "\nPositionals:\n";
    for (const ArgumentDefinition& arg : command.args) {
      if (arg.positional()) append_entry(out, positional_name_column(arg), arg.help);
    }
  }

  out += "\nOptions:\n";
  append_entry(out, "-h,--help", kHelpFlagHelp);
  if (top_level) append_entry(out, "-V,--version", kVersionFlagHelp);
  for (const ArgumentDefinition& arg : command.args) {
    if (!arg.positional()) append_entry(out, option_name_column(arg), option_description(arg));
  }

  if (!command.subcommands.empty()) {
    out += "\nSubcommands:\n";
    for (const CommandDefinition& subcommand : command.subcommands) {
      append_entry(out, subcommand.name, subcommand.about);
    }
    append_entry(out, help_command_definition().name, help_command_definition().about);
  }

  if (!command.after_help.empty()) {
    out += '\n';
    out += command.after_help;
    out += '\n';
  }
  return out;
}

}  // namespace korvex
