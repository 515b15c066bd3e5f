// The command line: arguments in, exit code out. Every argument list is
// parsed (nothing throws, and a successful parse always converts into a
// command record); lists that parse to a command without side effects
// outside the working directory are also run, with the exit code checked.
// Every input also checks that words reach the command unchanged: its parts
// as the files of `analyze` and the wrapped command of `watch`, and a command
// line generated from the input's bytes as choices.
//
// The target runs in a scratch directory of its own holding a few inputs,
// with HOME and KORVEX_HOME inside it, no PATH to find programs on, and a
// proxy that refuses every connection. Commands that reach the network, git
// or child processes (ci, watch, baseline, pricing --sync) are parsed but
// never run, and argument lists naming paths outside the scratch directory
// are not run either. Run it with -close_fd_mask=3: the commands print.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <any>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "../tests/support/generated_command_line.h"
#include "cli/command_conversion.h"
#include "cli/command_tree.h"
#include "cli/main.h"
#include "commands/analyze/analyze.h"
#include "commands/watch/watch.h"
#include "fuzz_support.h"
#include "records/text_width.h"

using namespace korvex;

namespace {

struct ScratchFile {
  std::string name;
  std::string contents;
};

std::string& scratch_root() {
  static std::string root;
  return root;
}

void remove_scratch_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_root(), ignored);
}

std::vector<ScratchFile>& scratch_files() {
  static std::vector<ScratchFile> files;
  return files;
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_whole_file(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Puts the scratch directory back as it was: the inputs with their original
// contents, nothing else.
void reset_scratch_directory() {
  std::set<std::string> keep{"home", "bin"};
  for (const ScratchFile& file : scratch_files()) keep.insert(file.name);
  if (DIR* dir = opendir(".")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || keep.contains(name)) continue;
      if (unlink(name.c_str()) != 0) rmdir(name.c_str());
    }
    closedir(dir);
  }
  for (const ScratchFile& file : scratch_files()) write_whole_file(file.name, file.contents);
}

bool is_side_effect_free(const std::string& command) {
  static const std::set<std::string> commands{"analyze",     "gate",        "pricing",
                                              "pricing:gpu", "pricing:set", "prune-suite"};
  return commands.contains(command);
}

// Whether running the list could reach outside the scratch directory.
bool reaches_outside(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.find('/') != std::string::npos || arg.find("sync") != std::string::npos ||
        arg == "..") {
      return true;
    }
  }
  return false;
}

// Draws the generator's choices from the input's bytes, 0 once they are used up.
class InputChoices {
 public:
  InputChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t operator()(std::size_t bound) {
    if (offset_ >= size_) return 0;
    return data_[offset_++] % bound;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// The words, after "--", are the files of `analyze` and the wrapped command
// of `watch`, exactly and in order.
void check_words_pass_through(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!is_valid_utf8(word)) return;
  }
  std::vector<std::string> analyze{"korvex", "analyze", "--"};
  analyze.insert(analyze.end(), words.begin(), words.end());
  const auto analyzed = command_from_matches(parse_command_line(analyze).matches);
  const auto* analyze_args = analyzed ? std::any_cast<AnalyzeArgs>(&analyzed->args) : nullptr;
  fuzz::check(words.empty() || (analyze_args != nullptr && analyze_args->files == words),
              "the words after -- are the files of analyze");

  std::vector<std::string> watch{"korvex", "watch", "r.jsonl", "--max-spend", "1", "--"};
  watch.insert(watch.end(), words.begin(), words.end());
  const auto watched = command_from_matches(parse_command_line(watch).matches);
  const auto* watch_args = watched ? std::any_cast<WatchArgs>(&watched->args) : nullptr;
  fuzz::check(watch_args != nullptr && watch_args->command == words,
              "the words after -- are the wrapped command of watch");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string fixtures = KORVEX_FIXTURES_DIR;
  const std::pair<const char*, const char*> inputs[] = {
      {"trials.json", "/native/trials.json"},
      {"wrapped.json", "/native/wrapped_trials.json"},
      {"promptfoo.json", "/promptfoo/output_file.json"},
      {"results.jsonl", "/promptfoo/output_file.jsonl"},
      {"table.csv", "/csv/trials.csv"},
      {"langsmith.json", "/langsmith/runs_flat.json"},
  };
  for (const auto& [name, source] : inputs) {
    scratch_files().push_back({name, read_whole_file(fixtures + source)});
  }
  scratch_files().push_back(
      {"korvex.pricing.json",
       R"([{"model":"gpt-4o","provider":"openai","promptUsdPerMillion":1,"completionUsdPerMillion":2,"contextWindowTokens":128000}])"});

  // temp_directory_path honours TMPDIR.
  std::string scratch =
      (std::filesystem::temp_directory_path() / "korvex-fuzz-cli-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr || chdir(scratch.c_str()) != 0)
    fuzz::fail("making the scratch directory");
  mkdir("home", 0700);
  mkdir("bin", 0700);
  const std::string root = scratch;
  scratch_root() = root;
  std::atexit(remove_scratch_directory);
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("KORVEX_HOME", (root + "/home").c_str(), 1);
  setenv("PATH", (root + "/bin").c_str(), 1);
  for (const char* proxy :
       {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    setenv(proxy, "http://127.0.0.1:9", 1);
  }
  for (const char* name : {"KORVEX_CATALOG_URL", "KORVEX_PRICING_FILE", "CI", "GITHUB_ACTIONS",
                           "GITHUB_TOKEN", "GITHUB_OUTPUT", "GITHUB_STEP_SUMMARY",
                           "GITHUB_EVENT_PATH", "FORCE_COLOR", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  setenv("NO_COLOR", "1", 1);
  setenv("TZ", "UTC", 1);
  reset_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"korvex"};
  if (size > 0) {
    for (const std::string_view part : fuzz::split_parts(fuzz::as_text(data, size), '\0')) {
      args.emplace_back(part);
    }
  }

  check_words_pass_through({args.begin() + 1, args.end()});
  InputChoices choices(data, size);
  const testing::GeneratedCommandLine generated = testing::generate_command_line(choices);
  if (const auto failure = testing::check_generated_command_line(generated)) {
    fuzz::fail("a generated word did not reach the command unchanged", *failure);
  }

  ParseOutcome outcome;
  try {
    outcome = parse_command_line(args);
  } catch (const std::exception& error) {
    fuzz::fail("parsing the command line threw", error.what());
  }

  if (outcome.kind != ParseOutcome::Kind::Matches) {
    const int code = run_command_line(args);
    const bool shown =
        outcome.kind == ParseOutcome::Kind::Help || outcome.kind == ParseOutcome::Kind::Version;
    fuzz::check(code == (shown ? 0 : 2), "help and version give 0, usage errors 2");
    return 0;
  }

  const auto cli = command_from_matches(outcome.matches);
  // Values that are each valid but have no sense together (--min-pass above
  // --max-pass) are refused after the parse, as a usage error.
  if (!cli && cli.error().kind == ConversionError::Kind::Refused) {
    fuzz::check(run_command_line(args) == 2, "a refused combination is a usage error");
    return 0;
  }
  fuzz::check(cli.has_value(), "a successful parse converts into a command",
              cli ? std::string_view() : std::string_view(cli.error().message));
  if (!is_side_effect_free(outcome.matches.subcommand_name) || reaches_outside(args)) return 0;

  int code = 0;
  try {
    code = cli->command->run(cli->args);
  } catch (const std::exception& error) {
    fuzz::fail("a command handler threw", error.what());
  }
  fuzz::check(code >= 0 && code <= 3, "exit codes stay within 0 to 3");
  reset_scratch_directory();
  return 0;
}
