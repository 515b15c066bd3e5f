#include "cli/handlers.h"

namespace korvex {

int run_watch_command(const WatchArgs& /*args*/) { return report_command_not_built("watch"); }

}  // namespace korvex
