// Runs the golden cases of the gate, pricing and ci commands (tests/golden/gate,
// tests/golden/pricing…) in-process, so that the sanitizer build checks the
// handlers on the same inputs as the end-to-end tests. Escape codes are
// compared away: the colour decision is taken once per process, and the
// end-to-end tests check the colours.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/main.h"
#include "records/environment.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Removes each ESC [ sequence up to and including the next m, so ESC[31mok ESC[0m gives "ok "; an
// ESC [ with no later m is kept as text.
std::string strip_ansi(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = text.find('m', i);
      if (end != std::string::npos) {
        // Setting i to the m lets the loop's ++i step past it.
        i = end;
        continue;
      }
    }
    plain.push_back(text[i]);
  }
  return plain;
}

// Rewinds first, since the command's writes left the position at the end, then reads 4096-byte
// chunks until fread returns 0.
std::string read_all(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, count);
  }
  return text;
}

struct CapturedRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Points file descriptors 1 and 2 at temporary files for the one call. Afterwards it puts the
// saved copies back and closes them, so the test's own output reaches its real streams before
// reading.
CapturedRun run_captured(std::vector<std::string> args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  ::dup2(::fileno(out), 1);
  ::dup2(::fileno(err), 2);
  CapturedRun run;
  // Must run between the two pairs of dup2 calls, or its output would bypass the capture.
  run.code = run_command_line(std::move(args));
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  run.out = read_all(out);
  run.err = read_all(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

// The environment of a case: the process's, without the colour and pricing
// variables, with KORVEX_HOME in the case's directory and the case's `env`
// lines on top.
EnvironmentSnapshot case_environment(const fs::path& case_dir, const fs::path& home) {
  EnvironmentSnapshot snapshot;
  for (const auto& [name, value] : capture_environment().entries) {
    // Variables for colour, CI detection, the pricing file, home and gating mode are dropped, so
    // the shell running the tests does not change the outputs.
    if (name == "NO_COLOR" || name == "FORCE_COLOR" || name == "CI" ||
        name == "KORVEX_PRICING_FILE" || name == "TERM" || name == "KORVEX_HOME" ||
        name == "KORVEX_GATING_MODE" || name == "GITHUB_ACTIONS") {
      continue;
    }
    snapshot.entries.emplace_back(name, value);
  }
  // Each case gets a home of its own, beside its work directory.
  snapshot.entries.emplace_back("KORVEX_HOME", home.string());
  if (fs::is_regular_file(case_dir / "env")) {
    for (const std::string& line : lines_of(read_text(case_dir / "env"))) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      // A case's line replaces a variable set above (KORVEX_HOME).
      const std::string name = line.substr(0, equals);
      // Removing earlier entries of the name before appending means the last line for a name wins,
      // even over KORVEX_HOME.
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
  // mkdtemp fills in the XXXXXX inside the buffer it is given, so pattern must be a writable
  // string.
  const fs::path scratch = ::mkdtemp(pattern.data());

  std::vector<fs::path> cases;
  for (const std::string& command : commands) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(root / "tests/golden" / command)) {
      // Only a directory holding an args file counts as a case.
      if (fs::is_regular_file(entry.path() / "args")) cases.push_back(entry.path());
    }
  }
  ASSERT_FALSE(cases.empty());
  for (const fs::path& case_dir : cases) {
    SCOPED_TRACE(case_dir.parent_path().filename().string() + "/" + case_dir.filename().string());
    const fs::path work =
        scratch / case_dir.parent_path().filename() / case_dir.filename() / "work";
    fs::create_directories(work);
    // Every case starts from a fresh copy of the examples tree, with the case's input directory
    // then copied into work.
    fs::copy(root / "examples", work / "examples", fs::copy_options::recursive);
    if (fs::is_directory(case_dir / "input")) {
      fs::copy(case_dir / "input", work, fs::copy_options::recursive);
    }
    // The args file holds one argument per line; the program name is put in front, as in an
    // argument vector.
    std::vector<std::string> args = lines_of(read_text(case_dir / "args"));
    args.insert(args.begin(), "korvex");

    const EnvironmentSnapshot snapshot = case_environment(case_dir, work.parent_path() / "home");
    const ScopedEnvironment environment(snapshot);
    fs::current_path(work);
    const CapturedRun run = run_captured(args);
    fs::current_path(previous);

    EXPECT_EQ(strip_ansi(run.out), strip_ansi(read_text(case_dir / "stdout")));
    EXPECT_EQ(strip_ansi(run.err), strip_ansi(read_text(case_dir / "stderr")));
    // The code file holds the exit status followed by a newline.
    EXPECT_EQ(std::to_string(run.code) + "\n", read_text(case_dir / "code"));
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
