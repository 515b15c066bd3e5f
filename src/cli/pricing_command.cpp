/*
 * Stands in for pricing: reports it as not built and returns 1.
 */
#include "cli/handlers.h"

namespace korvex {

int run_pricing_command(const PricingArgs& /*args*/) { return report_command_not_built("pricing"); }

}  // namespace korvex
