#include "python/trial_conversion.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "importers/native_reader.h"
#include "python/compact_json.h"
#include "python/errors.h"
#include "python/korvex_warning.h"
#include "python/pyref.h"
#include "python/value_kinds.h"
#include "records/json_text.h"
#include "records/number_text.h"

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

// ---- trial dicts ------------------------------------------------------------------------------

// Deeper than this the JSON reader refuses a dict anyway.
constexpr int kMaxDictDepth = 128;

// Whether the object is a NumPy scalar (its type's module is "numpy"), recognised without
// importing NumPy, which the module needs neither at build nor at run time.
bool is_numpy_scalar(PyObject* object) {
  PyRef module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  std::string name;
  if (!PyUnicode_Check(module.get()) || !utf8_of(module.get(), name)) {
    PyErr_Clear();
    return false;
  }
  return name == "numpy";
}

// `json.dumps`'s `default`: a NumPy scalar (an int64, a float32, a bool_, as a pandas record holds
// them) becomes the Python number or bool it holds, through its `item()`; any other object gets
// the TypeError `json` itself raises.
PyObject* plain_scalar(PyObject* /*self*/, PyObject* object) {
  if (is_numpy_scalar(object)) return PyObject_CallMethod(object, "item", nullptr);
  PyRef type_name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__"));
  if (!type_name) return nullptr;
  PyRef text(PyObject_Str(type_name.get()));
  if (!text) return nullptr;
  std::string name;
  if (!utf8_of(text.get(), name)) return nullptr;
  PyErr_Format(PyExc_TypeError, "Object of type %s is not JSON serializable", name.c_str());
  return nullptr;
}

PyMethodDef plain_scalar_definition = {"plain_scalar", plain_scalar, METH_O, nullptr};

// The double a float (a NumPy float scalar included) holds; none for any other object. False with
// the exception set when reading it fails.
bool float_value(PyObject* object, std::optional<double>& out) {
  out.reset();
  if (PyFloat_Check(object)) {
    out = PyFloat_AsDouble(object);
    return true;
  }
  if (PyBool_Check(object) || PyLong_Check(object) || !is_numpy_scalar(object)) return true;
  PyRef item(PyObject_CallMethod(object, "item", nullptr));
  if (!item) return false;
  if (PyFloat_Check(item.get())) out = PyFloat_AsDouble(item.get());
  return true;
}

// How the walk names a member: "cost_usd" at the top, "steps[0].costUsd" below it.
bool member_path(const std::string& parent, PyObject* key, std::string& out) {
  PyRef text(PyObject_Str(key));
  std::string name;
  if (!text || !utf8_of(text.get(), name)) return false;
  out = parent.empty() ? name : parent + "." + name;
  return true;
}

// Finds the first float in a dict's values, at any depth through dicts, lists and tuples, that is
// NaN or infinite: JSON holds no such number, and as a cost or token count it has no sound
// meaning. Its path goes to `path`. False with the exception set when looking fails.
bool find_non_finite(PyObject* value, const std::string& path, int depth,
                     std::optional<std::pair<std::string, double>>& found) {
  if (found || depth > kMaxDictDepth) return true;
  std::optional<double> number;
  if (!float_value(value, number)) return false;
  if (number) {
    if (!std::isfinite(*number)) found.emplace(path, *number);
    return true;
  }
  if (PyDict_Check(value)) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (!found && PyDict_Next(value, &position, &key, &item)) {
      std::string child;
      if (!member_path(path, key, child)) return false;
      if (!find_non_finite(item, child, depth + 1, found)) return false;
    }
    return true;
  }
  if (PyList_Check(value) || PyTuple_Check(value)) {
    PyRef items(PySequence_Fast(value, ""));
    if (!items) return false;
    const Py_ssize_t count = PySequence_Size(items.get());
    for (Py_ssize_t i = 0; i < count && !found; ++i) {
      PyRef item(PySequence_GetItem(items.get(), i));
      if (!item) return false;
      if (!find_non_finite(item.get(), path + "[" + std::to_string(i) + "]", depth + 1, found)) {
        return false;
      }
    }
  }
  return true;
}

// ValueError "Invalid trial dict: cost_usd is NaN; ...", naming the field as the dict does.
void raise_non_finite_in_dict(std::string_view field, double value) {
  raise_message(PyExc_ValueError,
                "Invalid trial dict: " + std::string(field) + " is " + number_to_text(value) +
                    "; a cost, a token count or any other number of a trial must be finite");
}

// The dict as JSON text by `json.dumps`, NumPy scalars read as the numbers they hold; a float that
// is NaN or infinite refused by name first.
bool trial_dict_text(PyObject* dict, std::string& out) {
  std::optional<std::pair<std::string, double>> found;
  if (!find_non_finite(dict, "", 0, found)) return false;
  if (found) {
    raise_non_finite_in_dict(found->first, found->second);
    return false;
  }
  PyRef dumps(json_function("dumps"));
  if (!dumps) return false;
  PyRef hook(PyCFunction_New(&plain_scalar_definition, nullptr));
  if (!hook) return false;
  PyRef arguments(PyTuple_Pack(1, dict));
  PyRef keywords(PyDict_New());
  if (!arguments || !keywords || PyDict_SetItemString(keywords.get(), "default", hook.get()) < 0) {
    return false;
  }
  PyRef text(PyObject_Call(dumps.get(), arguments.get(), keywords.get()));
  if (!text) return false;
  return Text::from_python(text.get(), out);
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

namespace {

// A trial from an EvalTrial or a trial dict; a dict's values read by a default are tallied in
// `notes` when given.
bool extract_trial_noting(PyObject* object, EvalTrial& out, TrialReadingNotes* notes) {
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
    if (!trial_dict_text(object, text)) return false;
    auto document = read_json_document(text);
    if (!document) {
      raise_message(PyExc_ValueError, "Invalid trial dict: " + document.error());
      return false;
    }
    EvalTrial record = trial_from_json(std::move(*document), notes);
    // A cost written as the text "NaN" or "Infinity" reads as that value. A step's members have
    // only their JSON names.
    if (const std::optional<NonFiniteValue> found = first_non_finite_value(record)) {
      const std::string field = found->step ? "steps[" + std::to_string(*found->step) + "]." +
                                                  std::string(found->json_name)
                                            : std::string(found->python_name);
      raise_non_finite_in_dict(field, found->value);
      return false;
    }
    out = std::move(record);
    return true;
  }
  PyErr_SetString(PyExc_ValueError, "Expected EvalTrial instance or trial dict");
  return false;
}

// Warns, as the readers do, of the dicts' values that were read by a default ("$0.50" as a cost
// read as $0).
bool warn_of_defaults(const TrialReadingNotes& notes) {
  std::vector<std::string> warnings;
  add_reading_warnings(notes, warnings);
  for (std::string& warning : warnings) warning = "trial dicts: " + warning;
  return issue_warnings(warnings);
}

}  // namespace

bool extract_trial_record(PyObject* object, EvalTrial& out) {
  TrialReadingNotes notes;
  if (!extract_trial_noting(object, out, &notes)) return false;
  return warn_of_defaults(notes);
}

bool extract_trial_records(PyObject* object, std::vector<EvalTrial>& out) {
  PyRef iterator(PyObject_GetIter(object));
  if (!iterator) return false;
  std::vector<EvalTrial> records;
  TrialReadingNotes notes;
  while (PyRef item{PyIter_Next(iterator.get())}) {
    EvalTrial record;
    if (!extract_trial_noting(item.get(), record, &notes)) return false;
    records.push_back(std::move(record));
  }
  if (PyErr_Occurred()) return false;
  if (!warn_of_defaults(notes)) return false;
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
