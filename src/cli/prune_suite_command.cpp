/*
 * Stands in for prune-suite: reports it as not built and returns 1.
 */
#include "cli/handlers.h"

namespace korvex {

int run_prune_suite_command(const PruneSuiteArgs& /*args*/) {
  return report_command_not_built("prune-suite");
}

}  // namespace korvex
