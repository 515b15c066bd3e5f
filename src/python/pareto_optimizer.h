#pragma once

// `ParetoOptimizer`: collects copies of `EvalTrial` values and runs the frontier analysis on
// them. `analyze_steps` joins its method table from the step-analysis classes
// (`register_method`).

#include <vector>

#include "python/class_machinery.h"
#include "python/eval_trial.h"

namespace korvex::python {

struct PyParetoOptimizer {
  // In insertion order, the order in which the engines receive them.
  std::vector<PyEvalTrial> trials;
};

}  // namespace korvex::python
