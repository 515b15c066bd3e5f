#pragma once

// The command-line program `korvex`.

#include <string>
#include <vector>

namespace korvex {

// Runs the command line on the argument list (element 0 is the program name;
// an empty list behaves like the program name alone) and returns the exit
// code: 0 success, also after help and version; 1 failure; 2
// usage error; otherwise the code the command's handler returns (3 for a run
// stopped early, a wrapped command's own code). Prints its help, version and
// usage errors itself, runs exactly one handler, and flushes standard output
// before it returns. Never ends the process, never throws, and calls nothing
// of the caller's runtime, so the caller may release its interpreter lock.
int run_command_line(std::vector<std::string> args);

}  // namespace korvex
