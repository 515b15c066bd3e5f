#pragma once

// Prints trials in failure messages as their JSON form, so that a whole-record comparison shows
// which field differs.

#include <ostream>

#include "records/json_writer.h"
#include "records/trial.h"

namespace korvex {

inline void PrintTo(const EvalTrial& trial, std::ostream* os) {
  *os << to_json_text(boost::json::value(trial_to_json(trial)), false);
  if (trial.source_json) *os << " (read from a source object)";
}

}  // namespace korvex
