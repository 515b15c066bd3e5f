#pragma once

// `TrialStep`: one step (one LLM call) of a multi-step or agentic trial, as Python holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/class_machinery.h"
#include "python/python_api.h"
#include "python/value_kinds.h"

namespace korvex::python {

// The value of a `TrialStep`. Token counts are integers on this side; nothing is validated.
struct PyTrialStep {
  std::string step;
  std::string model;
  double cost_usd = 0;
  std::optional<std::string> provider;
  std::optional<double> duration_ms;
  std::optional<std::int64_t> prompt_tokens;
  std::optional<std::int64_t> completion_tokens;
  std::optional<bool> passed;

  // Field by field; doubles compare as numbers (NaN equals nothing, 0.0 equals -0.0).
  bool operator==(const PyTrialStep&) const = default;
};

// A `TrialStep` instance, copied under a shared borrow.
using TrialStepCopy = InstanceCopy<PyTrialStep>;

// The step list of `EvalTrial(steps=...)` and of the `steps` attribute: a sequence other than a
// `str` whose items are all `TrialStep` instances, each copied, in iteration order.
using TrialStepList = SequenceOf<TrialStepCopy>;

}  // namespace korvex::python
