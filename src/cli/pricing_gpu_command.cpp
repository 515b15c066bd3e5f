/*
 * Stands in for pricing:gpu: reports it as not built and returns 1.
 */
#include "cli/handlers.h"

namespace korvex {

int run_pricing_gpu_command(const PricingGpuArgs& /*args*/) {
  return report_command_not_built("pricing:gpu");
}

}  // namespace korvex
