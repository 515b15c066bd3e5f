#pragma once

// Capturing what code writes to file descriptors 1 and 2 (the console helpers
// write there directly, not through C stdio), and stripping colour codes from
// what was captured.

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "system/console.h"

namespace korvex::testing {

// Everything in the file, read from its start.
inline std::string read_all(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, count);
  }
  return text;
}

// Pushes out what C stdio and the console helpers still hold, so that it
// lands where the descriptor pointed when it was written.
inline void flush_everything() {
  std::fflush(nullptr);
  flush_output();
}

struct Captured {
  std::string out;
  std::string err;
};

// Runs `body` with the descriptor redirected to a temporary file and gives
// what the file received.
inline std::string capture_fd(int fd, const std::function<void()>& body) {
  flush_everything();
  std::FILE* file = std::tmpfile();
  const int saved = ::dup(fd);
  ::dup2(::fileno(file), fd);
  body();
  flush_everything();
  ::dup2(saved, fd);
  ::close(saved);
  std::string text = read_all(file);
  std::fclose(file);
  return text;
}

// What `body` writes to standard error.
inline std::string capture_stderr(const std::function<void()>& body) {
  return capture_fd(STDERR_FILENO, body);
}

// What `body` writes to standard output and to standard error.
inline Captured capture_output(const std::function<void()>& body) {
  Captured captured;
  captured.out = capture_fd(STDOUT_FILENO, [&] { captured.err = capture_fd(STDERR_FILENO, body); });
  return captured;
}

// The text without ANSI escape sequences (ESC [ ... m), so that assertions
// hold whether or not this process decided on colour.
inline std::string strip_ansi(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = text.find('m', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    plain.push_back(text[i]);
  }
  return plain;
}

}  // namespace korvex::testing
