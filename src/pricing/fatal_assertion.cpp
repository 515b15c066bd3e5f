/*
 * Flushes pending output, prints the message as an error line, then aborts.
 */
#include "pricing/fatal_assertion.h"

#include <cstdlib>

#include "system/console.h"

namespace korvex {

void fatal_assertion(std::string_view message) {
  flush_output();
  print_error_line(message);
  std::abort();
}

}  // namespace korvex
