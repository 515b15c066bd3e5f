/*
 * Tests how the gating mode is parsed and resolved. parse_gating_mode maps trimmed, case-folded
 * words onto three modes. resolve_gating_mode takes, in order, the --informational switch, the
 * --gating-mode option, KORVEX_GATING_MODE, korvex.config.json and then korvex.json in the working
 * directory, defaulting to hard. Each case runs in a fresh working directory with its own
 * environment snapshot and captures both output streams, which must stay empty because warnings
 * are returned in the choice rather than printed. The choice also names the setting that decided
 * the mode, and gating_off_message quotes that name.
 */
#include "ci/gating_mode.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/files.h"
#include "system/environment.h"

namespace korvex {
namespace {

using testing::capture_output;
using testing::ScopedWorkingDirectory;

// Trimming also removes Unicode blanks such as the no-break space and the em space. soft, warn and
// advisory all mean informational, and none and disabled mean off. A word must match whole, so
// "hard-ish" and "h ard" are rejected, and empty or blank text gives nullopt.
TEST(ParseGatingMode, TakesTheWordsTrimmedAndLowerCased) {
  const std::vector<std::pair<std::string, std::optional<GatingMode>>> cases = {
      {"hard", GatingMode::Hard},
      {"  HARD\t", GatingMode::Hard},
      {"informational", GatingMode::Informational},
      {"Soft", GatingMode::Informational},
      {"warn", GatingMode::Informational},
      {"\u00a0Advisory\u2003", GatingMode::Informational},
      {"off", GatingMode::Off},
      {"NONE", GatingMode::Off},
      {"disabled", GatingMode::Off},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"strict", std::nullopt},
      {"hard-ish", std::nullopt},
      {"h ard", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_gating_mode(text), expected) << text;
  }
}

// Every file warning ends this way, because a rejected file leads straight to the hard default
// instead of to another file.
const std::string kHardDefault = ". Defaulting to hard.\n";

// An invalid environment value falls back to the files, so its warning names the sources that come
// next.
std::string env_warning(const std::string& value) {
  return "⚠️ Ignoring invalid KORVEX_GATING_MODE \"" + value +
         "\" (expected hard, informational or off); falling back to the next source (config "
         "file or default: hard).\n";
}

std::string file_warning(const std::string& file, const std::string& problem) {
  return "⚠️ Ignoring gating mode from " + file + ": " + problem + kHardDefault;
}

// The warnings of a resolution, one a line, as the commands print them (without the colour).
std::string warning_lines(const GatingModeChoice& choice) {
  std::string lines;
  // Each warning gets its own newline, so an empty warnings list compares equal to "".
  for (const std::string& warning : choice.warnings) lines += warning + "\n";
  return lines;
}

// shown is the value as the warning displays it: quoted for strings and compact JSON otherwise, so
// {"a": 1.50} appears as {"a":1.5}.
std::string value_warning(const std::string& file, const std::string& shown) {
  return file_warning(file,
                      "invalid gating mode " + shown + " (expected hard, informational or off)");
}

// expected defaults to hard and warnings to empty, so each case lists only what differs. The
// designated initializers in the table must follow this field order.
struct ResolveCase {
  std::string name;
  bool informational = false;
  std::optional<GatingMode> command_line;
  std::vector<std::pair<std::string, std::string>> environment;
  // Files of the working directory; a name ending in "/" is made a directory.
  std::vector<std::pair<std::string, std::string>> files;
  GatingMode expected = GatingMode::Hard;
  std::string warnings;
};

// A name with a trailing "/" becomes a directory without the slash. Other entries are written in
// binary, so bytes such as a byte-order mark reach the file unchanged.
void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, content] : files) {
    if (name.ends_with('/')) {
      std::filesystem::create_directory(name.substr(0, name.size() - 1));
      continue;
    }
    std::ofstream(name, std::ios::binary) << content;
  }
}

// The switch beats even an explicit --gating-mode, and the option beats the environment and the
// files. A valid environment word beats the files; an invalid one warns and falls through, while
// empty, blank or non-UTF-8 values are skipped without a warning. Any korvex.config.json that
// exists, even {}, invalid JSON or a directory, hides korvex.json.
TEST(ResolveGatingMode, SourcesInOrderOfPrecedence) {
  const std::string config = "korvex.config.json";
  const std::string fallback = "korvex.json";
  const auto env = [](std::string value) {
    return std::vector<std::pair<std::string, std::string>>{{"KORVEX_GATING_MODE", value}};
  };
  // In korvex.config.json, an object "gating" with "mode" is final even when its value is invalid;
  // otherwise "gatingMode" is read. Non-string values are rejected with their JSON shown. A
  // document that is not an object, or that lacks both members, gives hard with no warning. JSON
  // errors give line and column: column 16 is where the unquoted off begins.
  const std::vector<ResolveCase> cases = {
      {.name = "nothing at all"},
      {.name = "switch beats an explicit off",
       .informational = true,
       .command_line = GatingMode::Off,
       .environment = env("hard"),
       .files = {{config, R"({"gatingMode":"off"})"}},
       .expected = GatingMode::Informational},
      {.name = "switch beats an explicit hard",
       .informational = true,
       .command_line = GatingMode::Hard,
       .expected = GatingMode::Informational},
      {.name = "option beats environment and file",
       .command_line = GatingMode::Hard,
       .environment = env("off"),
       .files = {{config, R"({"gatingMode":"off"})"}}},
      {.name = "environment word with blanks",
       .environment = env("  Advisory "),
       .files = {{config, R"({"gatingMode":"off"})"}},
       .expected = GatingMode::Informational},
      {.name = "environment beats file",
       .environment = env("off"),
       .files = {{config, R"({"gatingMode":"hard"})"}},
       .expected = GatingMode::Off},
      {.name = "invalid environment falls through to the file",
       .environment = env(" strict "),
       .files = {{config, R"({"gatingMode":"off"})"}},
       .expected = GatingMode::Off,
       .warnings = env_warning("strict")},
      {.name = "invalid environment without a file",
       .environment = env("1"),
       .warnings = env_warning("1")},
      {.name = "empty environment passed over",
       .environment = env(""),
       .files = {{config, R"({"gatingMode":"warn"})"}},
       .expected = GatingMode::Informational},
      {.name = "blank environment passed over",
       .environment = env(" \t\u3000"),
       .files = {{config, R"({"gatingMode":"warn"})"}},
       .expected = GatingMode::Informational},
      {.name = "non-UTF-8 environment passed over",
       .environment = env("off\xff"),
       .files = {{config, R"({"gatingMode":"warn"})"}},
       .expected = GatingMode::Informational},
      {.name = "gating.mode upper case",
       .files = {{config, R"({"gating":{"mode":"OFF"}})"}},
       .expected = GatingMode::Off},
      {.name = "gating without mode passes on to gatingMode",
       .files = {{config, R"({"gating":{"other":1},"gatingMode":"soft"})"}},
       .expected = GatingMode::Informational},
      {.name = "gating that is not an object passes on",
       .files = {{config, R"({"gating":"off","gatingMode":"disabled"})"}},
       .expected = GatingMode::Off},
      {.name = "gating.mode is final even when invalid",
       .files = {{config, R"({"gating":{"mode":"bogus"},"gatingMode":"off"})"}},
       .warnings = value_warning(config, "\"bogus\"")},
      {.name = "number value",
       .files = {{config, R"({"gating":{"mode":1}})"}},
       .warnings = value_warning(config, "1")},
      {.name = "null value",
       .files = {{config, R"({"gatingMode":null})"}},
       .warnings = value_warning(config, "null")},
      {.name = "array value",
       .files = {{config, R"({"gatingMode":[ "off" ]})"}},
       .warnings = value_warning(config, R"(["off"])")},
      {.name = "object value",
       .files = {{config, R"({"gatingMode":{"a": 1.50}})"}},
       .warnings = value_warning(config, R"({"a":1.5})")},
      {.name = "string with a line break is shown escaped",
       .files = {{config, R"({"gatingMode":"of\nf"})"}},
       .warnings = value_warning(config, R"("of\nf")")},
      {.name = "byte-order mark",
       .files = {{config, "\xEF\xBB\xBF{\"gatingMode\":\"informational\"}"}},
       .expected = GatingMode::Informational},
      {.name = "document is an array", .files = {{config, R"(["off"])"}}},
      {.name = "object without either member", .files = {{config, R"({"mode":"off"})"}}},
      {.name = "korvex.json when korvex.config.json is absent",
       .files = {{fallback, R"({"gating":{"mode":"none"}})"}},
       .expected = GatingMode::Off},
      {.name = "empty korvex.config.json hides korvex.json",
       .files = {{config, "{}"}, {fallback, R"({"gatingMode":"off"})"}}},
      {.name = "invalid JSON hides a valid korvex.json",
       .files = {{config, "{\"gatingMode\": off}"}, {fallback, R"({"gatingMode":"off"})"}},
       .warnings = file_warning(config, "invalid JSON (expected value at line 1 column 16)")},
      {.name = "invalid JSON in korvex.json",
       .files = {{fallback, ""}},
       .warnings =
           file_warning(fallback, "invalid JSON (EOF while parsing a value at line 1 column 1)")},
      {.name = "directory named korvex.config.json",
       .files = {{config + "/", ""}, {fallback, R"({"gatingMode":"off"})"}},
       .warnings = file_warning(config, "Is a directory (os error 21)")},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory exists before files are written, and the environment is in place before
    // resolution. All three objects are destroyed in reverse order at the end of each iteration.
    const ScopedWorkingDirectory directory;
    write_files(c.files);
    const EnvironmentSnapshot snapshot{c.environment};
    const ScopedEnvironment environment(snapshot);
    GatingModeChoice resolved;
    // Output is captured so the test can require both streams to be empty; resolution reports
    // problems only through choice.warnings.
    const testing::Captured output =
        capture_output([&] { resolved = resolve_gating_mode(c.informational, c.command_line); });
    EXPECT_EQ(resolved.mode, c.expected);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(warning_lines(resolved), c.warnings);
  }
}

// The second call sees the korvex.json written after the first, so the mode changes from hard to
// off without any reset.
TEST(ResolveGatingMode, ReadsItsSourcesAgainOnEveryCall) {
  const ScopedWorkingDirectory directory;
  const EnvironmentSnapshot empty;
  const ScopedEnvironment environment(empty);
  EXPECT_EQ(resolve_gating_mode(false, std::nullopt).mode, GatingMode::Hard);
  std::ofstream("korvex.json") << R"({"gatingMode":"off"})";
  EXPECT_EQ(resolve_gating_mode(false, std::nullopt).mode, GatingMode::Off);
}

// A pull request can add the configuration file, so the warnings of a softened gate name the
// setting that softened it.
TEST(ResolveGatingMode, NamesTheSettingTheModeCameFrom) {
  // The source takes the form of the deciding setting: the switch or option as written, the
  // variable with its trimmed value in its original case, or the JSON path and file name. A
  // rejected file value, or no setting at all, leaves the source empty with the mode hard.
  struct Case {
    bool informational;
    std::optional<GatingMode> command_line;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::pair<std::string, std::string>> files;
    GatingMode mode;
    std::string source;
  };
  const Case cases[] = {
      {.informational = true,
       .command_line = GatingMode::Off,
       .mode = GatingMode::Informational,
       .source = "--informational"},
      {.command_line = GatingMode::Off,
       .environment = {{"KORVEX_GATING_MODE", "hard"}},
       .mode = GatingMode::Off,
       .source = "--gating-mode off"},
      {.environment = {{"KORVEX_GATING_MODE", " Disabled "}},
       .mode = GatingMode::Off,
       .source = "KORVEX_GATING_MODE=Disabled"},
      {.files = {{"korvex.config.json", R"({"gating":{"mode":"none"}})"}},
       .mode = GatingMode::Off,
       .source = "\"gating\".\"mode\" in korvex.config.json"},
      {.files = {{"korvex.json", R"({"gatingMode":"soft"})"}},
       .mode = GatingMode::Informational,
       .source = "\"gatingMode\" in korvex.json"},
      {.files = {{"korvex.json", R"({"gatingMode":"bogus"})"}},
       .mode = GatingMode::Hard,
       .source = ""},
      {.mode = GatingMode::Hard, .source = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ScopedWorkingDirectory directory;
    write_files(c.files);
    const EnvironmentSnapshot snapshot{c.environment};
    const ScopedEnvironment environment(snapshot);
    GatingModeChoice choice;
    capture_output([&] { choice = resolve_gating_mode(c.informational, c.command_line); });
    EXPECT_EQ(choice.mode, c.mode);
    EXPECT_EQ(choice.source, c.source);
  }
  // The source is placed in parentheses inside a fixed sentence.
  EXPECT_EQ(gating_off_message("\"gatingMode\" in korvex.json"),
            "Gating is OFF (set by \"gatingMode\" in korvex.json): threshold and regression "
            "checks are skipped and this step can no longer fail the build. Remove that setting "
            "to re-enable it.");
}

// The warning shows carriage return and line feed as \r and \n, and the final three-byte sequence
// as <U+202E>, so no raw line break from the value reaches the output.
TEST(ResolveGatingMode, ShowsTheControlsOfAnEnvironmentValueVisibly) {
  const ScopedWorkingDirectory directory;
  const std::string value = "x\r\n::error::injected\xe2\x80\xae";
  const std::string shown = "x\\r\\n::error::injected<U+202E>";
  // The expected text is the same whether GITHUB_ACTIONS is "true" or "false".
  for (const std::string actions : {"true", "false"}) {
    const EnvironmentSnapshot snapshot{
        {{"GITHUB_ACTIONS", actions}, {"KORVEX_GATING_MODE", value}}};
    const ScopedEnvironment environment(snapshot);
    EXPECT_EQ(warning_lines(resolve_gating_mode(false, std::nullopt)), env_warning(shown))
        << actions;
  }
}

}  // namespace
}  // namespace korvex
