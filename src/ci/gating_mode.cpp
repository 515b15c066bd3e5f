#include "ci/gating_mode.h"

#include <array>
#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <boost/json/value.hpp>

#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/text_width.h"
#include "records/unicode_case.h"
#include "records/visible_text.h"
#include "system/environment.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace korvex {
namespace {

constexpr std::array<std::pair<std::string_view, GatingMode>, 8> kModeWords{{
    {"hard", GatingMode::Hard},
    {"informational", GatingMode::Informational},
    {"soft", GatingMode::Informational},
    {"warn", GatingMode::Informational},
    {"advisory", GatingMode::Informational},
    {"off", GatingMode::Off},
    {"none", GatingMode::Off},
    {"disabled", GatingMode::Off},
}};

// The mode KORVEX_GATING_MODE names; none when it is unset, not UTF-8, blank
// or (after a warning) not a mode word.
std::optional<GatingModeChoice> mode_from_environment(std::vector<std::string>& warnings) {
  const std::optional<std::string> value = env_value("KORVEX_GATING_MODE");
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  if (const std::optional<GatingMode> mode = parse_gating_mode(trimmed)) {
    return GatingModeChoice{*mode, fmt::format("KORVEX_GATING_MODE={}", trimmed), {}};
  }
  warnings.push_back(fmt::format(
      "⚠️ Ignoring invalid KORVEX_GATING_MODE \"{}\" (expected hard, informational or off); "
      "falling back to the next source (config file or default: hard).",
      visible_text(trimmed)));
  return std::nullopt;
}

GatingModeChoice warn_config_file(std::string_view file_name, std::string_view problem,
                                  std::vector<std::string>& warnings) {
  warnings.push_back(
      fmt::format("⚠️ Ignoring gating mode from {}: {}. Defaulting to hard.", file_name, problem));
  return {};
}

struct ModeValue {
  const boost::json::value* value = nullptr;
  std::string_view path;  // where in the document it stands
};

// The mode value of a configuration document: "gating"."mode" when "gating"
// is an object that has it, else "gatingMode"; a null value when neither is
// there.
ModeValue mode_value(const boost::json::value& document) {
  const boost::json::object* object = document.if_object();
  if (object == nullptr) return {};
  if (const boost::json::value* gating = object->if_contains("gating")) {
    if (const boost::json::object* gating_object = gating->if_object()) {
      if (const boost::json::value* mode = gating_object->if_contains("mode")) {
        return {mode, "\"gating\".\"mode\""};
      }
    }
  }
  return {object->if_contains("gatingMode"), "\"gatingMode\""};
}

GatingModeChoice mode_from_config_file(const char* file_name, std::vector<std::string>& warnings) {
  std::expected<std::string, int> bytes = read_file_bytes(file_name);
  if (!bytes) return warn_config_file(file_name, os_error_text(bytes.error()), warnings);
  // Read as UTF-8 text: an invalid sequence becomes U+FFFD rather than an error.
  std::string text = strip_utf8_bom(std::move(*bytes));
  if (!is_valid_utf8(text)) text = decode_utf8_lossy(text);
  const std::expected<boost::json::value, std::string> document = read_json_document(text);
  if (!document) {
    return warn_config_file(file_name, fmt::format("invalid JSON ({})", document.error()),
                            warnings);
  }
  const ModeValue found = mode_value(*document);
  if (found.value == nullptr) return {};
  if (const boost::json::string* word = found.value->if_string()) {
    if (const std::optional<GatingMode> mode = parse_gating_mode(*word)) {
      return GatingModeChoice{*mode, fmt::format("{} in {}", found.path, file_name), {}};
    }
  }
  // Compact JSON shows a string in quotes; what it leaves as it is (bidirectional marks, C1
  // controls) is shown visibly, since a pull request can add this file.
  std::string shown;
  write_json_text(shown, *found.value, false);
  return warn_config_file(
      file_name,
      fmt::format("invalid gating mode {} (expected hard, informational or off)",
                  visible_text(shown)),
      warnings);
}

// The mode of the environment or, without one, of the configuration file; hard without either.
GatingModeChoice mode_from_environment_or_file(std::vector<std::string>& warnings) {
  if (std::optional<GatingModeChoice> choice = mode_from_environment(warnings)) {
    return std::move(*choice);
  }
  // Exactly one file is consulted: korvex.json only when korvex.config.json is absent.
  for (const char* file_name : {"korvex.config.json", "korvex.json"}) {
    if (path_exists(file_name)) return mode_from_config_file(file_name, warnings);
  }
  return {};
}

}  // namespace

std::string_view to_text(GatingMode mode) {
  switch (mode) {
    case GatingMode::Hard:
      return "hard";
    case GatingMode::Informational:
      return "informational";
    case GatingMode::Off:
      return "off";
  }
  return "hard";
}

std::optional<GatingMode> parse_gating_mode(std::string_view text) {
  const std::string word = unicode_lower(trim_unicode_whitespace(text));
  for (const auto& [name, mode] : kModeWords) {
    if (word == name) return mode;
  }
  return std::nullopt;
}

GatingModeChoice resolve_gating_mode(bool informational,
                                     std::optional<GatingMode> command_line_mode) {
  if (informational) return {GatingMode::Informational, "--informational", {}};
  if (command_line_mode) {
    return {*command_line_mode, fmt::format("--gating-mode {}", to_text(*command_line_mode)), {}};
  }
  std::vector<std::string> warnings;
  GatingModeChoice choice = mode_from_environment_or_file(warnings);
  choice.warnings = std::move(warnings);
  return choice;
}

std::string gating_off_message(std::string_view source) {
  return fmt::format(
      "Gating is OFF (set by {}): threshold and regression checks are skipped and this step can "
      "no longer fail the build. Remove that setting to re-enable it.",
      source);
}

}  // namespace korvex
