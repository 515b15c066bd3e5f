#include "cli/handlers.h"

namespace korvex {

int run_gate_command(const GateArgs& /*args*/) { return report_command_not_built("gate"); }

}  // namespace korvex
