#pragma once

// `EvalTrial`: one evaluation of one configuration on one task, as Python holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/class_machinery.h"
#include "python/python_api.h"
#include "python/trial_metadata.h"
#include "python/trial_step.h"
#include "python/value_kinds.h"

namespace korvex::python {

// The value of an `EvalTrial`: integer token counts and the metadata as JSON text (what
// `json.dumps` made of the Python value, or the compact text of a trial that came from the core,
// rendered when first needed and shared between copies).
struct PyEvalTrial {
  std::string config_id;
  std::string config_name;
  std::string model;
  double cost_usd = 0;
  bool passed = false;
  std::string provider;
  std::optional<std::string> prompt_version;
  std::optional<std::string> trial_id;
  std::optional<std::string> error_category;
  std::optional<std::string> error_message;
  std::optional<double> duration_ms;
  std::optional<std::int64_t> prompt_tokens;
  std::optional<std::int64_t> completion_tokens;
  std::optional<std::int64_t> cached_tokens;
  std::optional<std::int64_t> cache_write_tokens;
  std::optional<std::int64_t> reasoning_tokens;
  std::optional<TrialMetadata> metadata;
  std::optional<std::string> task_id;
  // An empty list is present, not absent.
  std::optional<std::vector<PyTrialStep>> steps;

  // Field by field; the metadata compares as text, so another key order or spacing differs.
  bool operator==(const PyEvalTrial&) const = default;
};

// An `EvalTrial` instance taken from Python (`ParetoOptimizer.add_trial`, the items below): its
// value, copied whole under a shared borrow that ends at once; given to Python, a new instance.
using EvalTrialCopy = InstanceCopy<PyEvalTrial>;

// `trials` of `ParetoOptimizer` and `add_trials`: a sequence other than a `str` whose items are
// all `EvalTrial` instances, each copied.
using EvalTrialSequence = SequenceOf<EvalTrialCopy>;

// A new `list` of new `EvalTrial` instances, one per value, in order.
inline PyObject* new_eval_trial_list(std::vector<PyEvalTrial> trials) {
  return new_instance_list(std::move(trials));
}

}  // namespace korvex::python
