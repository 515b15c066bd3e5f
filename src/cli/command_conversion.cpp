#include "cli/command_conversion.h"

#include <optional>
#include <utility>

#include "cli/command_definitions.h"

namespace korvex {
namespace {

constexpr SubcommandReader<CliCommand> kCommandReaders[] = {
    {"analyze", [](FieldReader& r) -> CliCommand { return read_analyze_args(r); }},
    {"gate", [](FieldReader& r) -> CliCommand { return read_gate_args(r); }},
    {"ci", [](FieldReader& r) -> CliCommand { return read_ci_args(r); }},
    {"pricing", [](FieldReader& r) -> CliCommand { return read_pricing_args(r); }},
    {"pricing:gpu", [](FieldReader& r) -> CliCommand { return read_pricing_gpu_args(r); }},
    {"pricing:set", [](FieldReader& r) -> CliCommand { return read_pricing_set_args(r); }},
    {"watch", [](FieldReader& r) -> CliCommand { return read_watch_args(r); }},
    {"baseline", [](FieldReader& r) -> CliCommand { return read_baseline_args(r); }},
    {"prune-suite", [](FieldReader& r) -> CliCommand { return read_prune_suite_args(r); }},
};

}  // namespace

std::expected<Cli, ConversionError> command_from_matches(const ArgMatches& matches,
                                                         IdsRead* ids_read) {
  std::optional<ConversionError> failure;
  auto command =
      convert_subcommand(korvex_command_definition(), matches, kCommandReaders, failure, ids_read);
  if (!command) return std::unexpected(std::move(*failure));
  return Cli{std::move(*command)};
}

}  // namespace korvex
