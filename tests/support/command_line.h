#pragma once

// Running the korvex command line in-process with its output captured.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli/main.h"
#include "support/capture.h"

namespace korvex::testing {

struct CapturedRun {
  int code = -1;
  std::string out;
  std::string err;
  double seconds = 0;  // how long the command line ran
};

// Runs the command line (args[0] is the program name) with file descriptors
// 1 and 2 redirected to temporary files, which is where it writes.
inline CapturedRun run_captured(std::vector<std::string> args) {
  CapturedRun run;
  const Captured captured = capture_output([&] {
    const auto start = std::chrono::steady_clock::now();
    run.code = run_command_line(std::move(args));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  run.out = captured.out;
  run.err = captured.err;
  return run;
}

}  // namespace korvex::testing
