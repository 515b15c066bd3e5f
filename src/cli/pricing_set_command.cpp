/*
 * Stands in for pricing:set: reports it as not built and returns 1.
 */
#include "cli/handlers.h"

namespace korvex {

int run_pricing_set_command(const PricingSetArgs& /*args*/) {
  return report_command_not_built("pricing:set");
}

}  // namespace korvex
