#include "system/console.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/environment.h"

namespace korvex {
namespace {

struct StyleCodes {
  std::string_view open;
  std::string_view close;
  std::string_view replacement;
};

// A foreground colour: closed by the default-foreground code, and resumed
// after an inner span by opening it again.
StyleCodes foreground(std::string_view open) {
  return {open, "\x1b[39m", open};
}

StyleCodes codes_of(Style style) {
  switch (style) {
    case Style::Red:
      return foreground("\x1b[31m");
    case Style::Green:
      return foreground("\x1b[32m");
    case Style::Yellow:
      return foreground("\x1b[33m");
    case Style::Blue:
      return foreground("\x1b[34m");
    case Style::Magenta:
      return foreground("\x1b[35m");
    case Style::Cyan:
      return foreground("\x1b[36m");
    case Style::White:
      return foreground("\x1b[37m");
    case Style::Grey:
      return foreground("\x1b[90m");
    case Style::Bold:
      // Bold and dim share the closing code, so bold is resumed after it.
      return {"\x1b[1m", "\x1b[22m", "\x1b[22m\x1b[1m"};
  }
  return {"", "", ""};
}

// NO_COLOR and FORCE_COLOR count only with a non-empty, valid UTF-8 value.
bool counts(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty() && is_valid_utf8(*value);
}

// Writes all bytes, resuming after interruptions and partial writes; the errno
// of a failed write, 0 on success.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

// The line as it is written: through the runner check, and a line feed.
std::string with_line_feed(std::string_view text) {
  std::string line = runner_safe_text(text);
  line.push_back('\n');
  return line;
}

// The first failed write to standard output (an errno), guarded by its lock.
int stdout_write_error = 0;

}  // namespace

bool decide_color(const ColorEnvironment& environment) {
  if (counts(environment.no_color)) return false;
  if (counts(environment.force_color)) return true;
  if (environment.stdout_is_terminal && environment.term != "dumb") return true;
  return environment.ci.has_value();
}

ColorEnvironment read_color_environment() {
  ColorEnvironment environment;
  environment.no_color = env_value("NO_COLOR");
  environment.force_color = env_value("FORCE_COLOR");
  environment.term = env_value("TERM");
  environment.ci = env_value("CI");
  environment.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  return environment;
}

bool use_color() {
  static const bool enabled = decide_color(read_color_environment());
  return enabled;
}

std::string apply_style(std::string_view text, Style style, bool color_enabled) {
  if (!color_enabled) return std::string(text);
  const StyleCodes codes = codes_of(style);
  std::string out(codes.open);
  std::size_t pos = 0;
  for (std::size_t found = text.find(codes.close); found != std::string_view::npos;
       found = text.find(codes.close, pos)) {
    out.append(text.substr(pos, found - pos));
    out.append(codes.replacement);
    pos = found + codes.close.size();
  }
  out.append(text.substr(pos));
  out.append(codes.close);
  return out;
}

std::string style_text(std::string_view text, Style style) {
  return apply_style(text, style, use_color());
}

namespace {

void write_output_line(const std::string& line) {
  const std::lock_guard guard(stdout_lock());
  // After a failed write the output is incomplete: the command will fail,
  // and writing on would only leave a gap in what the reader gets.
  if (stdout_write_error != 0) return;
  const int error = write_all(STDOUT_FILENO, line);
  // A closed pipe is the reader's choice (`| head`), not a failure.
  if (error != 0 && error != EPIPE) stdout_write_error = error;
}

}  // namespace

void print_line(std::string_view text) {
  write_output_line(with_line_feed(text));
}

void print_workflow_command(const WorkflowCommand& command) {
  write_output_line(
      fmt::format("::{}::{}\n", command.name_, runner_safe_command_value(command.value_)));
}

void print_json_document(std::string_view json) {
  print_line(console_json_text(json));
}

int take_output_write_error() {
  const std::lock_guard guard(stdout_lock());
  return std::exchange(stdout_write_error, 0);
}

void print_error_line(std::string_view text) {
  const std::string line = with_line_feed(text);
  const std::lock_guard guard(stderr_lock());
  write_all(STDERR_FILENO, line);
}

void print_warning_lines(std::span<const std::string> warnings) {
  for (const std::string& warning : warnings) print_error_line(style_text(warning, Style::Yellow));
}

void flush_output() {
  {
    const std::lock_guard guard(stdout_lock());
    std::fflush(stdout);
  }
  const std::lock_guard guard(stderr_lock());
}

}  // namespace korvex
