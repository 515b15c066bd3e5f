/*
 * Resolves and checks the store settings, fetches the remote baselines branch into baselines_ref,
 * and lists the commits with a record in a suite. Names are validated before any git command runs.
 * When the fetch fails, ls-remote tells whether the branch exists at all, so a branch that does
 * not exist yet gives false rather than an error. list_baselines runs resolve, fetch and an
 * ls-tree of suites/SUITE, in that order.
 */
#include "baseline/store_settings.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "baseline/git_runner.h"
#include "records/url_text.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

std::string current_directory() {
  // getcwd with a null buffer and size 0 allocates the path, which free releases; when it fails
  // the directory falls back to ".".
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string(".");
}

// git's rule for one slash-separated part of a ref name.
bool is_valid_ref_component(std::string_view component) {
  // A component may not begin with "." nor end with ".lock", so "a/.hidden" and "x.lock" are
  // refused.
  if (component.empty() || component.front() == '.') return false;
  if (component.ends_with(".lock")) return false;
  if (component.find("..") != std::string_view::npos) return false;
  if (component.find("@{") != std::string_view::npos) return false;
  for (const char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes and DEL are refused; bytes from 0x80 up pass, so non-ASCII UTF-8 names are
    // allowed.
    if (byte < 0x20 || byte == 0x7f) return false;
    switch (c) {
      case ' ':
      case '~':
      case '^':
      case ':':
      case '?':
      case '*':
      case '[':
      case '\\':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool is_valid_ref_name(std::string_view name) {
  // Rules for the whole name come first; an empty component, as in "a//b", then fails in the
  // component check.
  if (name.empty() || name == "@" || name.ends_with('/') || name.ends_with('.')) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view component = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!is_valid_ref_component(component)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Whether ls-remote's output names exactly refs/heads/BRANCH; the pattern that
// ls-remote matches also takes refs that merely end in the branch's name.
bool lists_branch(std::string_view output, std::string_view branch) {
  const std::string wanted = fmt::format("refs/heads/{}", branch);
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    // Each line is "<id>\t<ref>"; only an exact ref counts, so refs/heads/x/main does not match
    // branch "main".
    if (tab != std::string_view::npos && line.substr(tab + 1) == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool is_valid_suite_name(std::string_view suite) {
  if (suite.empty() || suite == "." || suite == "..") return false;
  for (const char c : suite) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool is_valid_branch_name(std::string_view branch) {
  // The name is checked as refs/heads/NAME so that git's rules apply to the full ref path.
  if (branch.empty() || branch.front() == '-' || branch == "HEAD") return false;
  return is_valid_ref_name(fmt::format("refs/heads/{}", branch));
}

bool is_zero_commit_id(std::string_view text) {
  // find_first_not_of gives npos only when every character is '0'; the size check makes the empty
  // text false.
  return text.size() == 40 && text.find_first_not_of('0') == std::string_view::npos;
}

bool is_full_commit_id(std::string_view text) {
  if (text.size() != 40 || is_zero_commit_id(text)) return false;
  for (const char c : text) {
    // Uppercase hex digits are refused, so "ABC..." is not a full commit id here.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string remote_for_display(std::string_view remote) {
  return visible_text(redact_url(remote));
}

std::expected<StoreSettings, std::string> resolve_store_settings(const StoreOptions& options) {
  StoreSettings settings;
  settings.suite = options.suite.value_or(std::string(kDefaultSuite));
  if (!is_valid_suite_name(settings.suite)) {
    return std::unexpected(fmt::format("Invalid suite name \"{}\" (letters, digits, . _ - only).",
                                       visible_text(settings.suite)));
  }
  settings.working_directory = options.working_directory.value_or(current_directory());
  settings.remote = options.remote.value_or(std::string(kDefaultRemote));
  // Checked before any command runs; the message shows the remote with credentials redacted.
  if (settings.remote.empty() || settings.remote.front() == '-') {
    return std::unexpected(fmt::format(
        "Invalid git remote \"{}\": a remote is a name or URL and cannot be empty or begin with "
        "\"-\".",
        remote_for_display(settings.remote)));
  }
  settings.branch = options.branch.value_or(std::string(kDefaultBaselinesBranch));
  if (!is_valid_branch_name(settings.branch)) {
    return std::unexpected(
        fmt::format("Invalid branch name \"{}\".", visible_text(settings.branch)));
  }
  return settings;
}

std::expected<bool, std::string> fetch_baselines(const StoreSettings& settings) {
  auto fetched = fetch_baselines_telling_failures(settings);
  if (!fetched) return std::unexpected(std::move(fetched.error().message));
  return *fetched;
}

std::expected<bool, FetchFailure> fetch_baselines_telling_failures(const StoreSettings& settings) {
  // The leading + updates the local ref to the remote tip even when that tip is not a descendant,
  // so a rewritten branch still fetches; --end-of-options keeps the remote from being read as an
  // option.
  const auto fetched =
      run_git(settings.working_directory,
              {"fetch", "--quiet", "--no-tags", "--end-of-options", settings.remote,
               fmt::format("+refs/heads/{}:{}", settings.branch, baselines_ref)});
  if (fetched) return true;

  // A failed fetch alone cannot tell a missing branch from an unreachable remote, so ls-remote
  // decides which.
  const auto listed =
      run_git(settings.working_directory, {"ls-remote", "--heads", "--end-of-options",
                                           settings.remote, "refs/heads/" + settings.branch});
  if (!listed) {
    // Without a runnable git the remote is not the problem: say so.
    if (listed.error().starts_with(git_start_failure_prefix))
      return std::unexpected(FetchFailure{listed.error()});
    return std::unexpected(FetchFailure{fmt::format(
        "Cannot reach git remote \"{}\" to read baselines.", remote_for_display(settings.remote))});
  }
  // The remote answered but has no branch of exactly that name: no baselines yet, which is false
  // rather than an error.
  if (!lists_branch(*listed, settings.branch)) return false;
  // The branch exists and the remote answers, yet the fetch failed, so the failure is marked as
  // worth retrying.
  return std::unexpected(
      FetchFailure{fmt::format("Failed to fetch {} from {}.", visible_text(settings.branch),
                               remote_for_display(settings.remote)),
                   true});
}

std::expected<std::vector<std::string>, std::string> list_baselines(const StoreOptions& options) {
  const auto settings = resolve_store_settings(options);
  if (!settings) return std::unexpected(settings.error());
  return list_baselines(*settings);
}

std::expected<std::vector<std::string>, std::string> list_baselines(const StoreSettings& settings) {
  const auto exists = fetch_baselines(settings);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::vector<std::string>{};

  const auto listing = run_git(settings.working_directory,
                               {"ls-tree", "--name-only", "--end-of-options",
                                fmt::format("{}:suites/{}", baselines_ref, settings.suite)});
  // A failed ls-tree, as when the suite's directory is absent from the branch, gives an empty list
  // rather than an error.
  if (!listing) return std::vector<std::string>{};

  std::vector<std::string> commits;
  std::string_view text = *listing;
  std::size_t start = 0;
  // Using <= with end + 1 also reads the last line; an empty listing yields one empty name, which
  // the commit id check drops.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(start, end - start);
    if (name.ends_with('\r')) name.remove_suffix(1);
    // A record file is named <commit>.json; names that are not full commit ids after the suffix is
    // dropped are skipped.
    if (name.ends_with(".json")) name.remove_suffix(5);
    if (is_full_commit_id(name)) commits.emplace_back(name);
    start = end + 1;
  }
  return commits;
}

}  // namespace korvex
