#pragma once

// The one builder of test trials: the fields a test cares about, written as designated
// initializers on EvalTrial (in its declaration order), on configuration "cfg" unless named:
//
//   trial({.task_id = "t1", .cost_usd = 0.5, .passed = true})
//   trial({.task_id = "t1", .config_id = "a", .config_name = "a", .passed = true})

#include <utility>

#include "records/trial.h"

namespace korvex::testing {

inline EvalTrial trial(EvalTrial fields) {
  if (fields.config_id.empty()) fields.config_id = "cfg";
  return fields;
}

}  // namespace korvex::testing
