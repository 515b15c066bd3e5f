/*
 * Appends GitHub Actions step outputs and summary text to the files that GITHUB_OUTPUT and
 * GITHUB_STEP_SUMMARY name, and writes nothing when a variable is unset or empty. set_step_output
 * wraps each value in a heredoc entry whose delimiter neither text contains. It sends the entry to
 * the file or, while a StepOutputBatch lives on the thread, into that batch; nested batches pass
 * their entries outward, and only the outermost appends them.
 */
#include "ci/ci_environment.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <exception>

#include <fmt/format.h>

#include "records/text_width.h"
#include "system/environment.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace korvex {
namespace {

std::uint64_t random_suffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  // getrandom cannot fail for eight bytes once the pool is ready; fall back to
  // something that still differs between calls.
  static std::uint64_t counter = 0;
  // The fallback mixes the process id, a per-call counter and a stack address.
  return (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
         reinterpret_cast<std::uintptr_t>(&value);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::expected<bool, std::string> append_to_env_file(std::string_view variable,
                                                    std::string_view text) {
  const std::optional<std::string> path = env_value(variable);
  if (!path || path->empty()) return false;
  if (const int error = append_to_file(*path, text)) return std::unexpected(os_error_text(error));
  return true;
}

std::string step_output_delimiter(std::string_view name, std::string_view value) {
  const std::string plain = fmt::format("korvex_{}", ::getpid());
  std::string delimiter = plain;
  // Retries until neither text contains the delimiter; with pid 1234, a value holding
  // "korvex_1234" gets "korvex_1234_" plus sixteen hex digits instead.
  while (contains(name, delimiter) || contains(value, delimiter)) {
    delimiter = fmt::format("{}_{:016x}", plain, random_suffix());
  }
  return delimiter;
}

namespace {

// The innermost live batch of this thread; constructors push onto it and destructors pop, so
// batches must end in reverse order of creation.
thread_local StepOutputBatch* current_batch = nullptr;

}  // namespace

StepOutputBatch::StepOutputBatch()
    : outer_(current_batch), exceptions_at_start_(std::uncaught_exceptions()) {
  current_batch = this;
}

StepOutputBatch::~StepOutputBatch() {
  current_batch = outer_;
  // The outer batch is restored even when entries are dropped; a new exception unwinding past this
  // batch discards them, and an empty batch writes nothing.
  if (std::uncaught_exceptions() > exceptions_at_start_ || entries_.empty()) return;
  if (outer_ != nullptr) {
    // Entries reach the file only if every enclosing batch also ends without a new exception.
    outer_->entries_ += entries_;
    return;
  }
  (void)append_to_env_file("GITHUB_OUTPUT", entries_);
}

void set_step_output(std::string_view name, std::string_view value) {
  const std::string delimiter = step_output_delimiter(name, value);
  std::string entry = fmt::format("{}<<{}\n{}\n{}\n", name, delimiter, value, delimiter);
  if (current_batch != nullptr) {
    current_batch->entries_ += entry;
    return;
  }
  (void)append_to_env_file("GITHUB_OUTPUT", entry);
}

void append_step_summary(std::string_view text) {
  std::string entry(text);
  entry += '\n';
  (void)append_to_env_file("GITHUB_STEP_SUMMARY", entry);
}

std::uint64_t step_summary_size() {
  const std::optional<std::string> path = env_value("GITHUB_STEP_SUMMARY");
  if (!path || path->empty()) return 0;
  struct stat status;
  if (::stat(path->c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

std::string escape_workflow_value(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '%') {
      escaped += "%25";
    } else if (c == '\r') {
      escaped += "%0D";
    } else if (c == '\n') {
      escaped += "%0A";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool in_github_actions() {
  const std::optional<std::string> value = env_value("GITHUB_ACTIONS");
  return value && *value == "true";
}

}  // namespace korvex
