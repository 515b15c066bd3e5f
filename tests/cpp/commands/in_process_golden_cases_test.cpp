// Runs the golden cases of the gate, pricing and ci commands (tests/golden/gate,
// tests/golden/pricing…) in-process, so that the sanitizer build checks the
// handlers on the same inputs as the end-to-end tests. Escape codes are
// compared away: the colour decision is taken once per process, and the
// end-to-end tests check the colours.

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/environment.h"
#include "support/command_line.h"
#include "support/files.h"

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

// The environment of a case: the process's, without the colour and pricing
// variables, with KORVEX_HOME in the case's directory and the case's `env`
// lines on top.
EnvironmentSnapshot case_environment(const fs::path& case_dir, const fs::path& home) {
  EnvironmentSnapshot snapshot;
  for (const auto& [name, value] : capture_environment().entries) {
    if (name == "NO_COLOR" || name == "FORCE_COLOR" || name == "CI" ||
        name == "KORVEX_PRICING_FILE" || name == "TERM" || name == "KORVEX_HOME" ||
        name == "KORVEX_GATING_MODE" || name == "GITHUB_ACTIONS") {
      continue;
    }
    snapshot.entries.emplace_back(name, value);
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

// Runs every case of tests/golden/COMMAND for each of the commands.
void run_golden_cases(const std::vector<std::string>& commands) {
  const fs::path root = KORVEX_SOURCE_DIR;
  const fs::path previous = fs::current_path();
  std::string pattern = (fs::temp_directory_path() / "korvex-golden-XXXXXX").string();
  const fs::path scratch = ::mkdtemp(pattern.data());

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

    const EnvironmentSnapshot snapshot = case_environment(case_dir, work.parent_path() / "home");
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

}  // namespace
}  // namespace korvex
