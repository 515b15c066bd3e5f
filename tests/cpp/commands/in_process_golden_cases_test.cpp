// Runs the golden cases of the gate, pricing and ci commands (tests/golden/gate,
// tests/golden/pricing…) in-process, so that the sanitizer build checks the
// handlers on the same inputs as the end-to-end tests. Escape codes are
// compared away: the colour decision is taken once per process, and the
// end-to-end tests check the colours.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line.h"
#include "support/files.h"
#include "system/environment.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using testing::CapturedRun;
using testing::read_text_file;
using testing::run_captured;
using testing::strip_ansi;
using testing::write_text_file;

// The names of tests/golden/cleared-environment, the list the end-to-end
// harness reads too; one ending in * stands for every name it begins.
std::vector<std::string> cleared_names() {
  std::vector<std::string> names;
  const fs::path list = fs::path(KORVEX_SOURCE_DIR) / "tests/golden/cleared-environment";
  for (const std::string& line : lines_of(read_text_file(list))) {
    if (!line.empty() && line.front() != '#') names.push_back(line);
  }
  return names;
}

bool is_cleared(std::string_view name, const std::vector<std::string>& cleared) {
  return std::ranges::any_of(cleared, [&](std::string_view pattern) {
    if (!pattern.ends_with('*')) return name == pattern;
    return name.starts_with(pattern.substr(0, pattern.size() - 1));
  });
}

// The environment of a case: `outer` without the cleared variables, with
// KORVEX_HOME in the case's directory and the case's `env` lines on top.
EnvironmentSnapshot case_environment(const EnvironmentSnapshot& outer, const fs::path& case_dir,
                                     const fs::path& home) {
  static const std::vector<std::string> cleared = cleared_names();
  EnvironmentSnapshot snapshot;
  for (const auto& [name, value] : outer.entries) {
    if (!is_cleared(name, cleared)) snapshot.entries.emplace_back(name, value);
  }
  snapshot.entries.emplace_back("KORVEX_HOME", home.string());
  if (fs::is_regular_file(case_dir / "env")) {
    for (const std::string& line : lines_of(read_text_file(case_dir / "env"))) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      // A case's line replaces a variable set above (KORVEX_HOME).
      const std::string name = line.substr(0, equals);
      std::erase_if(snapshot.entries, [&](const auto& entry) { return entry.first == name; });
      snapshot.entries.emplace_back(name, line.substr(equals + 1));
    }
  }
  return snapshot;
}

fs::path scratch_directory() {
  std::string pattern = (fs::temp_directory_path() / "korvex-golden-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Runs every case of tests/golden/COMMAND for each of the commands, in the
// `outer` environment.
void run_golden_cases(const std::vector<std::string>& commands,
                      const EnvironmentSnapshot& outer = capture_environment()) {
  const fs::path root = KORVEX_SOURCE_DIR;
  const fs::path previous = fs::current_path();
  const fs::path scratch = scratch_directory();

  std::vector<fs::path> cases;
  for (const std::string& command : commands) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(root / "tests/golden" / command)) {
      if (fs::is_regular_file(entry.path() / "args")) cases.push_back(entry.path());
    }
  }
  ASSERT_FALSE(cases.empty());
  for (const fs::path& case_dir : cases) {
    SCOPED_TRACE(case_dir.parent_path().filename().string() + "/" + case_dir.filename().string());
    const fs::path work =
        scratch / case_dir.parent_path().filename() / case_dir.filename() / "work";
    fs::create_directories(work);
    fs::copy(root / "examples", work / "examples", fs::copy_options::recursive);
    if (fs::is_directory(case_dir / "input")) {
      fs::copy(case_dir / "input", work, fs::copy_options::recursive);
    }
    std::vector<std::string> args = lines_of(read_text_file(case_dir / "args"));
    args.insert(args.begin(), "korvex");

    const EnvironmentSnapshot snapshot =
        case_environment(outer, case_dir, work.parent_path() / "home");
    const ScopedEnvironment environment(snapshot);
    fs::current_path(work);
    const CapturedRun run = run_captured(args);
    fs::current_path(previous);

    EXPECT_EQ(strip_ansi(run.out), strip_ansi(read_text_file(case_dir / "stdout")));
    EXPECT_EQ(strip_ansi(run.err), strip_ansi(read_text_file(case_dir / "stderr")));
    EXPECT_EQ(std::to_string(run.code) + "\n", read_text_file(case_dir / "code"));
  }
  fs::remove_all(scratch);
}

TEST(GateGoldenCases, GiveTheirOutputsInProcess) {
  run_golden_cases({"gate"});
}

TEST(PricingGoldenCases, GiveTheirOutputsInProcess) {
  run_golden_cases({"pricing", "pricing-set", "pricing-gpu"});
}

TEST(CiGoldenCases, GiveTheirOutputsInProcess) {
  run_golden_cases({"ci"});
}

// What a pull-request job on GitHub Actions sets, and a developer's shell may:
// no case may notice it. The API address leads nowhere, and the output files
// are only named, so a case that read them would fail or leave a file behind.
TEST(GoldenCases, GiveTheSameOutputsInsideACiJob) {
  const fs::path job = scratch_directory();
  write_text_file(job / "event.json", R"({"pull_request":{"number":7,"head":{"sha":"abc"}}})");
  EnvironmentSnapshot outer = capture_environment();
  const std::pair<std::string, std::string> variables[] = {
      {"CI", "true"},
      {"NO_COLOR", "1"},
      {"GITHUB_ACTIONS", "true"},
      {"GITHUB_EVENT_NAME", "pull_request"},
      {"GITHUB_EVENT_PATH", (job / "event.json").string()},
      {"GITHUB_REF", "refs/pull/7/merge"},
      {"GITHUB_BASE_REF", "main"},
      {"GITHUB_SHA", "0123456789abcdef0123456789abcdef01234567"},
      {"GITHUB_REPOSITORY", "octo/widgets"},
      {"GITHUB_RUN_ID", "99"},
      {"GITHUB_SERVER_URL", "https://github.example"},
      {"GITHUB_API_URL", "http://127.0.0.1:9"},
      {"GITHUB_TOKEN", "not-a-token"},
      {"GITHUB_OUTPUT", (job / "output").string()},
      {"GITHUB_STEP_SUMMARY", (job / "summary").string()},
      {"RUNNER_OS", "Linux"},
      {"RUNNER_TEMP", job.string()},
      {"CI_COMMIT_SHA", "fedcba9876543210fedcba9876543210fedcba98"},
      {"KORVEX_GATING_MODE", "off"},
      {"KORVEX_PRICING_FILE", (job / "missing-pricing.json").string()},
  };
  for (const auto& [name, value] : variables) {
    std::erase_if(outer.entries, [&](const auto& entry) { return entry.first == name; });
    outer.entries.emplace_back(name, value);
  }
  run_golden_cases({"gate", "ci", "pricing", "pricing-set", "pricing-gpu"}, outer);
  EXPECT_FALSE(fs::exists(job / "output"));
  EXPECT_FALSE(fs::exists(job / "summary"));
  fs::remove_all(job);
}

}  // namespace
}  // namespace korvex
