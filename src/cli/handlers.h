#pragma once

// The subcommand handlers, for the dispatcher. Each takes its argument record,
// prints its own output and failures, and returns the exit code; each is
// declared in its command's header.

#include "cli/arguments.h"
