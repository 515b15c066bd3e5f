#pragma once

// The gating mode of `gate` and `ci`: how much a failed check counts, and
// where one run takes it from (switch, option, environment, configuration
// file in the working directory, default).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Hard: a failed check gives exit code 1. Informational: failures are
// reported as advisory and the exit code stays 0. Off: checks never fail the
// command. Errors are never softened by any mode.
enum class GatingMode { Hard, Informational, Off };

// "hard", "informational" or "off".
std::string_view to_text(GatingMode mode);

// The mode of a mode word: the text with Unicode white space trimmed and
// fully lower-cased must be "hard"; "informational", "soft", "warn" or
// "advisory"; or "off", "none" or "disabled". None for any other text.
std::optional<GatingMode> parse_gating_mode(std::string_view text);

// The mode of one run, first match wins: the informational switch; the
// command-line mode; KORVEX_GATING_MODE (a non-blank, valid UTF-8 value that
// is not a mode word warns and falls through); the gating configuration file
// of the working directory ("gating"."mode", else "gatingMode", in
// korvex.config.json or, only when that does not exist, korvex.json; an
// unreadable file, invalid JSON or a value that is not a mode word warns and
// gives hard); hard. Never fails and prints nothing: the warnings come back
// with the mode and its source, for the caller to print (yellow, standard
// error). Reads everything again on every call.
struct GatingModeChoice {
  GatingMode mode = GatingMode::Hard;
  // Where the mode came from, as a reviewer finds it: "--informational", "--gating-mode off",
  // "KORVEX_GATING_MODE=off", "\"gating\".\"mode\" in korvex.config.json", "\"gatingMode\" in
  // korvex.json"; empty for the default. A pull request can add the configuration file, so a
  // softened gate must say which setting softened it.
  std::string source;
  std::vector<std::string> warnings;  // in the order the sources were consulted
};

GatingModeChoice resolve_gating_mode(bool informational,
                                     std::optional<GatingMode> command_line_mode);

// The warning of a run whose gating is off, naming the setting that turned it off.
std::string gating_off_message(std::string_view source);

}  // namespace korvex
