/*
 * Stands in for the analyze command, reporting it as not built.
 */
#include "cli/handlers.h"

namespace korvex {

int run_analyze_command(const AnalyzeArgs& /*args*/) { return report_command_not_built("analyze"); }

}  // namespace korvex
