#include "python/trial_conversion.h"

#include <cmath>
#include <limits>
#include <utility>

#include "python/compact_json.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/value_kinds.h"
#include "records/json_text.h"

namespace korvex::python {

namespace {

// The largest double below 2^63.
constexpr double kLargestBelowTwoTo63 = 9223372036854774784.0;

std::optional<double> count_to_float(const std::optional<std::int64_t>& count) {
  if (!count) return std::nullopt;
  return static_cast<double>(*count);
}

// Moved out of an rvalue record, copied from an lvalue one; the text is rendered when needed.
template <class Metadata>
std::optional<TrialMetadata> shared_metadata(Metadata&& metadata) {
  if (!metadata) return std::nullopt;
  return TrialMetadata(std::forward<Metadata>(metadata).value());
}

// Read back from the text, so the record holds what Python would see.
std::optional<boost::json::value> metadata_value(const std::optional<TrialMetadata>& metadata) {
  if (!metadata) return std::nullopt;
  auto document = read_json_document(metadata->text());
  if (!document) return std::nullopt;
  return std::move(*document);
}

TrialStep to_step_record(const PyTrialStep& step) {
  TrialStep record;
  record.step = step.step;
  record.model = step.model;
  record.provider = step.provider;
  record.cost_usd = step.cost_usd;
  record.duration_ms = step.duration_ms;
  record.prompt_tokens = count_to_float(step.prompt_tokens);
  record.completion_tokens = count_to_float(step.completion_tokens);
  record.passed = step.passed;
  return record;
}

// Moves the texts out of an rvalue record, copies them from an lvalue one.
template <class Record>
PyEvalTrial to_py_value(Record&& record) {
  PyEvalTrial value;
  value.config_id = std::forward<Record>(record).config_id;
  value.config_name = std::forward<Record>(record).config_name;
  value.model = std::forward<Record>(record).model;
  value.cost_usd = record.cost_usd;
  value.passed = record.passed;
  value.provider = std::forward<Record>(record).provider;
  value.prompt_version = std::forward<Record>(record).prompt_version;
  value.trial_id = std::forward<Record>(record).trial_id;
  value.error_category = std::forward<Record>(record).error_category;
  value.error_message = std::forward<Record>(record).error_message;
  value.duration_ms = record.duration_ms;
  value.prompt_tokens = float_to_count(record.prompt_tokens);
  value.completion_tokens = float_to_count(record.completion_tokens);
  value.cached_tokens = float_to_count(record.cached_tokens);
  value.cache_write_tokens = float_to_count(record.cache_write_tokens);
  value.reasoning_tokens = float_to_count(record.reasoning_tokens);
  value.metadata = shared_metadata(std::forward<Record>(record).metadata);
  value.task_id = std::forward<Record>(record).task_id;
  if (record.steps) {
    std::vector<PyTrialStep>& steps = value.steps.emplace();
    steps.reserve(record.steps->size());
    for (const TrialStep& step : *record.steps) steps.push_back(to_py_trial_step(step));
  }
  return value;
}

PyObject* json_function(const char* name) {
  PyRef module_name(PyUnicode_FromString("json"));
  if (!module_name) return nullptr;
  PyRef module(PyImport_Import(module_name.get()));
  if (!module) return nullptr;
  return PyObject_GetAttrString(module.get(), name);
}

}  // namespace

std::int64_t float_to_count(double value) {
  if (std::isnan(value)) return 0;
  if (value > kLargestBelowTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> float_to_count(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return float_to_count(*value);
}

PyTrialStep to_py_trial_step(const TrialStep& step) {
  PyTrialStep value;
  value.step = step.step;
  value.model = step.model;
  value.cost_usd = step.cost_usd;
  value.provider = step.provider;
  value.duration_ms = step.duration_ms;
  value.prompt_tokens = float_to_count(step.prompt_tokens);
  value.completion_tokens = float_to_count(step.completion_tokens);
  value.passed = step.passed;
  return value;
}

std::vector<PyEvalTrial> to_py_eval_trial(std::vector<EvalTrial>&& records) {
  std::vector<PyEvalTrial> values;
  values.reserve(records.size());
  for (EvalTrial& record : records) values.push_back(to_py_value(std::move(record)));
  records.clear();
  return values;
}

PyEvalTrial to_py_eval_trial(EvalTrial&& record) {
  return to_py_value(std::move(record));
}

EvalTrial to_trial_record(const PyEvalTrial& value) {
  EvalTrial record;
  record.trial_id = value.trial_id;
  record.task_id = value.task_id;
  record.config_id = value.config_id;
  record.config_name = value.config_name;
  record.model = value.model;
  record.provider = value.provider;
  record.prompt_version = value.prompt_version;
  record.cost_usd = value.cost_usd;
  record.passed = value.passed;
  record.error_category = value.error_category;
  record.error_message = value.error_message;
  record.duration_ms = value.duration_ms;
  record.prompt_tokens = count_to_float(value.prompt_tokens);
  record.completion_tokens = count_to_float(value.completion_tokens);
  record.cached_tokens = count_to_float(value.cached_tokens);
  record.cache_write_tokens = count_to_float(value.cache_write_tokens);
  record.reasoning_tokens = count_to_float(value.reasoning_tokens);
  record.metadata = metadata_value(value.metadata);
  if (value.steps) {
    std::vector<TrialStep>& steps = record.steps.emplace();
    steps.reserve(value.steps->size());
    for (const PyTrialStep& step : *value.steps) steps.push_back(to_step_record(step));
  }
  return record;
}

std::vector<EvalTrial> to_trial_records(std::span<const PyEvalTrial> values) {
  std::vector<EvalTrial> records;
  records.reserve(values.size());
  for (const PyEvalTrial& value : values) records.push_back(to_trial_record(value));
  return records;
}

TrialFigures trial_figures(const PyEvalTrial& value) {
  const auto view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    return std::string_view(*text);
  };
  return {value.config_id,
          value.config_name,
          value.model,
          value.provider,
          view(value.prompt_version),
          view(value.error_category),
          value.cost_usd,
          value.passed,
          value.duration_ms,
          count_to_float(value.prompt_tokens),
          count_to_float(value.completion_tokens),
          count_to_float(value.cached_tokens),
          count_to_float(value.reasoning_tokens)};
}

bool extract_trial_record(PyObject* object, EvalTrial& out) {
  if (is_instance<PyEvalTrial>(object)) {
    SharedBorrow<PyEvalTrial> borrow(object);
    if (borrow) {
      out = to_trial_record(*borrow);
      return true;
    }
    // A trial held for writing is not taken as a trial.
    PyErr_Clear();
  }
  if (PyDict_Check(object)) {
    std::string text;
    if (!json_dumps_text(object, text)) return false;
    auto document = read_json_document(text);
    if (!document) {
      raise_message(PyExc_ValueError, "Invalid trial dict: " + document.error());
      return false;
    }
    out = trial_from_json(std::move(*document));
    return true;
  }
  PyErr_SetString(PyExc_ValueError, "Expected EvalTrial instance or trial dict");
  return false;
}

bool extract_trial_records(PyObject* object, std::vector<EvalTrial>& out) {
  PyRef iterator(PyObject_GetIter(object));
  if (!iterator) return false;
  std::vector<EvalTrial> records;
  while (PyRef item{PyIter_Next(iterator.get())}) {
    EvalTrial record;
    if (!extract_trial_record(item.get(), record)) return false;
    records.push_back(std::move(record));
  }
  if (PyErr_Occurred()) return false;
  out = std::move(records);
  return true;
}

bool json_dumps_text(PyObject* object, std::string& out) {
  PyRef dumps(json_function("dumps"));
  if (!dumps) return false;
  PyRef text(PyObject_CallFunctionObjArgs(dumps.get(), object, nullptr));
  if (!text) return false;
  return Text::from_python(text.get(), out);
}

PyObject* json_loads_text(std::string_view text) {
  PyRef loads(json_function("loads"));
  if (!loads) return nullptr;
  PyRef argument(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!argument) return nullptr;
  return PyObject_CallFunctionObjArgs(loads.get(), argument.get(), nullptr);
}

}  // namespace korvex::python
