#pragma once

// Trials cross between the core records (what importers produce and engines consume) and the
// values of the Python classes `EvalTrial` and `TrialStep`; module functions accept a trial as an
// `EvalTrial` or as a plain dict read like one object of the native format; metadata and trial
// dicts go through the interpreter's own `json` module.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/config_metrics.h"
#include "python/eval_trial.h"
#include "python/python_api.h"
#include "python/trial_step.h"
#include "records/trial.h"

namespace korvex::python {

// A core token count as a Python-side integer: truncated toward zero, NaN 0, saturated at the
// signed 64-bit range (+-infinity included).
std::int64_t float_to_count(double value);
std::optional<std::int64_t> float_to_count(const std::optional<double>& value);

// Core -> Python values. The metadata is kept as its JSON value and becomes compact JSON text
// when first needed; `source_json` is dropped. The trials' texts and metadata are moved, not
// copied.
PyTrialStep to_py_trial_step(const TrialStep& step);
std::vector<PyEvalTrial> to_py_eval_trial(std::vector<EvalTrial>&& records);
PyEvalTrial to_py_eval_trial(EvalTrial&& record);

// Python value -> core record. Counts become the nearest doubles; metadata text that the JSON
// reader refuses (NaN, Infinity, too deep) leaves the record without metadata. Never fails.
EvalTrial to_trial_record(const PyEvalTrial& value);
std::vector<EvalTrial> to_trial_records(std::span<const PyEvalTrial> values);

// What the configuration metrics read of a value, viewing its texts: valid while the value is,
// unchanged. Counts become the nearest doubles, as in to_trial_record.
TrialFigures trial_figures(const PyEvalTrial& value);

// One trial argument: an `EvalTrial` (converted under a shared borrow) or a `dict` (through
// `json.dumps`, NumPy scalars read as the numbers they hold, and the native trial reader). False
// with the exception set: ValueError "Expected EvalTrial instance or trial dict", ValueError
// "Invalid trial dict: {}" (for a dict holding a number that is NaN or infinite: "Invalid trial
// dict: cost_usd is NaN; ..."), or what `json` raised. No argument-name prefix is ever added.
bool extract_trial_record(PyObject* object, EvalTrial& out);

// Every item of any iterable by `extract_trial_record`, in iteration order; nothing is kept when
// an item or the iteration fails.
bool extract_trial_records(PyObject* object, std::vector<EvalTrial>& out);

// `json.dumps(object)` as UTF-8 text; exceptions pass unchanged.
bool json_dumps_text(PyObject* object, std::string& out);

// `json.loads(text)`: a new reference, or null with the exception set.
PyObject* json_loads_text(std::string_view text);

}  // namespace korvex::python
