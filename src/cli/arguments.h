#pragma once

// The record of a whole command line: the argument record of the chosen
// command. Each command's own record lives in its folder under src/commands/.

#include <variant>

#include "commands/analyze/analyze.h"
#include "commands/baseline/baseline.h"
#include "commands/ci/ci.h"
#include "commands/gate/gate.h"
#include "commands/pricing/pricing.h"
#include "commands/prune_suite/prune_suite.h"
#include "commands/watch/watch.h"

namespace korvex {

// One variant per subcommand, in the order of the help listing and of the
// dispatch.
using CliCommand = std::variant<AnalyzeArgs, GateArgs, CiArgs, PricingArgs, PricingGpuArgs,
                                PricingSetArgs, WatchArgs, BaselineArgs, PruneSuiteArgs>;

struct Cli {
  CliCommand command;

  bool operator==(const Cli&) const = default;
};

}  // namespace korvex
