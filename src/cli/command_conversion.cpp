/*
 * Turns parse matches into the chosen command's entry and argument record, reading the record
 * through that entry's reader.
 */
#include "cli/command_conversion.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace korvex {

std::expected<Cli, ConversionError> command_from_matches(const ArgMatches& matches,
                                                         IdsRead* ids_read) {
  std::optional<ConversionError> failure;
  const CommandDefinition& root = korvex_command_definition();
  const std::optional<std::size_t> index = chosen_subcommand(root, matches, failure);
  // When no subcommand index comes back, the failure recorded while choosing is returned.
  if (!index) return std::unexpected(std::move(*failure));
  const CommandEntry& entry = command_table()[*index];
  FieldReader reader(root.subcommands[*index], *matches.subcommand, failure, ids_read);
  std::any args = entry.read(reader);
  // A failure recorded while reading discards the record, even though read returned one.
  if (failure) return std::unexpected(std::move(*failure));
  return Cli{&entry, std::move(args)};
}

}  // namespace korvex
