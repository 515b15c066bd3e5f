#include "ci/gating_mode.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records/environment.h"
#include "support/capture.h"
#include "support/files.h"

namespace korvex {
namespace {

using testing::capture_output;
using testing::ScopedWorkingDirectory;
using testing::strip_ansi;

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

const std::string kHardDefault = ". Defaulting to hard.\n";

std::string env_warning(const std::string& value) {
  return "⚠️ Ignoring invalid KORVEX_GATING_MODE \"" + value +
         "\" (expected hard, informational or off); falling back to the next source (config "
         "file or default: hard).\n";
}

std::string file_warning(const std::string& file, const std::string& problem) {
  return "⚠️ Ignoring gating mode from " + file + ": " + problem + kHardDefault;
}

std::string value_warning(const std::string& file, const std::string& shown) {
  return file_warning(file,
                      "invalid gating mode " + shown + " (expected hard, informational or off)");
}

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

void write_files(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, content] : files) {
    if (name.ends_with('/')) {
      std::filesystem::create_directory(name.substr(0, name.size() - 1));
      continue;
    }
    std::ofstream(name, std::ios::binary) << content;
  }
}

TEST(ResolveGatingMode, SourcesInOrderOfPrecedence) {
  const std::string config = "korvex.config.json";
  const std::string fallback = "korvex.json";
  const auto env = [](std::string value) {
    return std::vector<std::pair<std::string, std::string>>{{"KORVEX_GATING_MODE", value}};
  };
  const std::vector<ResolveCase> cases = {
      {"nothing at all", false, std::nullopt, {}, {}, GatingMode::Hard, ""},
      {"switch beats an explicit off",
       true,
       GatingMode::Off,
       env("hard"),
       {{config, R"({"gatingMode":"off"})"}},
       GatingMode::Informational,
       ""},
      {"switch beats an explicit hard",
       true,
       GatingMode::Hard,
       {},
       {},
       GatingMode::Informational,
       ""},
      {"option beats environment and file",
       false,
       GatingMode::Hard,
       env("off"),
       {{config, R"({"gatingMode":"off"})"}},
       GatingMode::Hard,
       ""},
      {"environment word with blanks",
       false,
       std::nullopt,
       env("  Advisory "),
       {{config, R"({"gatingMode":"off"})"}},
       GatingMode::Informational,
       ""},
      {"environment beats file",
       false,
       std::nullopt,
       env("off"),
       {{config, R"({"gatingMode":"hard"})"}},
       GatingMode::Off,
       ""},
      {"invalid environment falls through to the file",
       false,
       std::nullopt,
       env(" strict "),
       {{config, R"({"gatingMode":"off"})"}},
       GatingMode::Off,
       env_warning("strict")},
      {"invalid environment without a file",
       false,
       std::nullopt,
       env("1"),
       {},
       GatingMode::Hard,
       env_warning("1")},
      {"empty environment passed over",
       false,
       std::nullopt,
       env(""),
       {{config, R"({"gatingMode":"warn"})"}},
       GatingMode::Informational,
       ""},
      {"blank environment passed over",
       false,
       std::nullopt,
       env(" \t\u3000"),
       {{config, R"({"gatingMode":"warn"})"}},
       GatingMode::Informational,
       ""},
      {"non-UTF-8 environment passed over",
       false,
       std::nullopt,
       env("off\xff"),
       {{config, R"({"gatingMode":"warn"})"}},
       GatingMode::Informational,
       ""},
      {"gating.mode upper case",
       false,
       std::nullopt,
       {},
       {{config, R"({"gating":{"mode":"OFF"}})"}},
       GatingMode::Off,
       ""},
      {"gating without mode passes on to gatingMode",
       false,
       std::nullopt,
       {},
       {{config, R"({"gating":{"other":1},"gatingMode":"soft"})"}},
       GatingMode::Informational,
       ""},
      {"gating that is not an object passes on",
       false,
       std::nullopt,
       {},
       {{config, R"({"gating":"off","gatingMode":"disabled"})"}},
       GatingMode::Off,
       ""},
      {"gating.mode is final even when invalid",
       false,
       std::nullopt,
       {},
       {{config, R"({"gating":{"mode":"bogus"},"gatingMode":"off"})"}},
       GatingMode::Hard,
       value_warning(config, "\"bogus\"")},
      {"number value",
       false,
       std::nullopt,
       {},
       {{config, R"({"gating":{"mode":1}})"}},
       GatingMode::Hard,
       value_warning(config, "1")},
      {"null value",
       false,
       std::nullopt,
       {},
       {{config, R"({"gatingMode":null})"}},
       GatingMode::Hard,
       value_warning(config, "null")},
      {"array value",
       false,
       std::nullopt,
       {},
       {{config, R"({"gatingMode":[ "off" ]})"}},
       GatingMode::Hard,
       value_warning(config, R"(["off"])")},
      {"object value",
       false,
       std::nullopt,
       {},
       {{config, R"({"gatingMode":{"a": 1.50}})"}},
       GatingMode::Hard,
       value_warning(config, R"({"a":1.5})")},
      {"string with a line break is shown escaped",
       false,
       std::nullopt,
       {},
       {{config, R"({"gatingMode":"of\nf"})"}},
       GatingMode::Hard,
       value_warning(config, R"("of\nf")")},
      {"byte-order mark",
       false,
       std::nullopt,
       {},
       {{config, "\xEF\xBB\xBF{\"gatingMode\":\"informational\"}"}},
       GatingMode::Informational,
       ""},
      {"document is an array",
       false,
       std::nullopt,
       {},
       {{config, R"(["off"])"}},
       GatingMode::Hard,
       ""},
      {"object without either member",
       false,
       std::nullopt,
       {},
       {{config, R"({"mode":"off"})"}},
       GatingMode::Hard,
       ""},
      {"korvex.json when korvex.config.json is absent",
       false,
       std::nullopt,
       {},
       {{fallback, R"({"gating":{"mode":"none"}})"}},
       GatingMode::Off,
       ""},
      {"empty korvex.config.json hides korvex.json",
       false,
       std::nullopt,
       {},
       {{config, "{}"}, {fallback, R"({"gatingMode":"off"})"}},
       GatingMode::Hard,
       ""},
      {"invalid JSON hides a valid korvex.json",
       false,
       std::nullopt,
       {},
       {{config, "{\"gatingMode\": off}"}, {fallback, R"({"gatingMode":"off"})"}},
       GatingMode::Hard,
       file_warning(config, "invalid JSON (expected value at line 1 column 16)")},
      {"invalid JSON in korvex.json",
       false,
       std::nullopt,
       {},
       {{fallback, ""}},
       GatingMode::Hard,
       file_warning(fallback, "invalid JSON (EOF while parsing a value at line 1 column 1)")},
      {"directory named korvex.config.json",
       false,
       std::nullopt,
       {},
       {{config + "/", ""}, {fallback, R"({"gatingMode":"off"})"}},
       GatingMode::Hard,
       file_warning(config, "Is a directory (os error 21)")},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedWorkingDirectory directory;
    write_files(c.files);
    const EnvironmentSnapshot snapshot{c.environment};
    const ScopedEnvironment environment(snapshot);
    GatingMode resolved = GatingMode::Hard;
    const testing::Captured output = capture_output(
        [&] { resolved = resolve_gating_mode(c.informational, c.command_line).mode; });
    EXPECT_EQ(resolved, c.expected);
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(strip_ansi(output.err), c.warnings);
  }
}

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
  struct Case {
    bool informational;
    std::optional<GatingMode> command_line;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::pair<std::string, std::string>> files;
    GatingMode mode;
    std::string source;
  };
  const Case cases[] = {
      {true, GatingMode::Off, {}, {}, GatingMode::Informational, "--informational"},
      {false, GatingMode::Off, {{"KORVEX_GATING_MODE", "hard"}}, {}, GatingMode::Off,
       "--gating-mode off"},
      {false, {}, {{"KORVEX_GATING_MODE", " Disabled "}}, {}, GatingMode::Off,
       "KORVEX_GATING_MODE=Disabled"},
      {false, {}, {}, {{"korvex.config.json", R"({"gating":{"mode":"none"}})"}}, GatingMode::Off,
       "\"gating\".\"mode\" in korvex.config.json"},
      {false, {}, {}, {{"korvex.json", R"({"gatingMode":"soft"})"}}, GatingMode::Informational,
       "\"gatingMode\" in korvex.json"},
      {false, {}, {}, {{"korvex.json", R"({"gatingMode":"bogus"})"}}, GatingMode::Hard, ""},
      {false, {}, {}, {}, GatingMode::Hard, ""},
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
  EXPECT_EQ(gating_off_message("\"gatingMode\" in korvex.json"),
            "Gating is OFF (set by \"gatingMode\" in korvex.json): threshold and regression "
            "checks are skipped and this step can no longer fail the build. Remove that setting "
            "to re-enable it.");
}

TEST(ResolveGatingMode, KeepsAnEnvironmentValueOnOneLineInGitHubActions) {
  const ScopedWorkingDirectory directory;
  const std::string value = "x\r\n::error::injected";
  for (const auto& [actions, shown] : std::vector<std::pair<std::string, std::string>>{
           {"true", "x  ::error::injected"}, {"false", value}}) {
    const EnvironmentSnapshot snapshot{
        {{"GITHUB_ACTIONS", actions}, {"KORVEX_GATING_MODE", value}}};
    const ScopedEnvironment environment(snapshot);
    const testing::Captured output =
        capture_output([] { resolve_gating_mode(false, std::nullopt); });
    EXPECT_EQ(strip_ansi(output.err), env_warning(shown)) << actions;
  }
}

}  // namespace
}  // namespace korvex
