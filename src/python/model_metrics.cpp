// The `ModelMetrics` class and the conversion of the core metrics of one configuration.

#include "python/model_metrics.h"

#include <string>
#include <utility>

#include "python/errors.h"
#include "python/module_registry.h"
#include "python/pyref.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

// A `dict` (subclasses included, read through its stored entries) of text keys and unsigned
// counts <-> the ordered count map.
struct CountMap {
  using value_type = std::map<std::string, std::uint64_t>;

  // Converts into a local map and moves it into `out` only after every entry has converted, so any
  // failure leaves `out` unchanged and the failing conversion's exception set. Keys end up in
  // std::string order whatever order the dict held them in.
  static bool from_python(PyObject* object, value_type& out) {
    // A dict subclass passes this check, and its entries are read through PyDict_Next, never
    // through an overridden items() or __getitem__.
    if (!PyDict_Check(object)) {
      raise_wrong_type(object, "dict");
      return false;
    }
    // A value's `__index__` may change the dictionary while it is read: the size is checked
    // before every step, and key and value are held while they are converted.
    const Py_ssize_t size = PyDict_Size(object);
    value_type counts;
    Py_ssize_t position = 0;
    Py_ssize_t read = 0;
    while (true) {
      // This runs before every PyDict_Next call, including the one that ends the loop, so a
      // conversion that adds or deletes an entry is caught. For example, with size 3, a value's
      // `__index__` that deletes a key makes the next check see 2 and raise RuntimeError.
      if (PyDict_Size(object) != size) {
        PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
        return false;
      }
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      // `position` is PyDict_Next's own cursor; false means no entries remain.
      if (!PyDict_Next(object, &position, &key, &value)) break;
      // A key replaced during a conversion can keep the size the same and still make iteration
      // yield an extra entry. This caps the entries read at the starting size: with size 2,
      // reading a third entry raises.
      if (++read > size) {
        PyErr_SetString(PyExc_RuntimeError, "dictionary keys changed during iteration");
        return false;
      }
      const PyRef held_key = PyRef::borrowed(key);
      const PyRef held_value = PyRef::borrowed(value);
      std::string text;
      if (!Text::from_python(held_key.get(), text)) return false;
      std::uint64_t count = 0;
      // A value that UnsignedCount refuses ends the read with its exception, and the entries
      // already converted are dropped with `counts`.
      if (!UnsignedCount::from_python(held_value.get(), count)) return false;
      counts.insert_or_assign(std::move(text), count);
    }
    out = std::move(counts);
    return true;
  }

  // Builds a new dict in the map's ascending key order. On any failed conversion or insertion,
  // nullptr is returned with the exception set, and the partly built dict goes with its PyRef.
  static PyObject* to_python(const value_type& counts) {
    PyRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [key, count] : counts) {
      PyRef text(Text::to_python(key));
      if (!text) return nullptr;
      PyRef number(UnsignedCount::to_python(count));
      // PyDict_SetItem takes its own references, so `text` and `number` may release theirs at the
      // end of each step.
      if (!number || PyDict_SetItem(dict.get(), text.get(), number.get()) < 0) return nullptr;
    }
    return dict.release();
  }
};

PyObject* model_metrics_repr(PyObject* self) {
  // If the borrow cannot be taken, the method returns nullptr before reading any field.
  SharedBorrow<PyModelMetrics> metrics(self);
  if (!metrics) return nullptr;
  // Only four fields appear in the repr, not every attribute. The status shown is the text form
  // held in python_dominance_status.
  const std::string text =
      "ModelMetrics(config_id=" + quoted_text(metrics->config_id) +
      ", success_rate=" + number_text(metrics->success_rate) +
      ", cost_per_successful_task_usd=" + number_text(metrics->cost_per_successful_task_usd) +
      ", dominance_status=" + quoted_text(metrics->python_dominance_status) + ")";
  return Text::to_python(text);
}

using M = PyModelMetrics;

constexpr const char* kModelMetricsDoc =
    "Aggregated metrics for one configuration.\n"
    "\n"
    "Read from a ParetoResult (`frontier`, `all_configurations`, `sweet_spot`, `knee_point`,\n"
    "`summary`); every read gives a new copy, so changing one changes nothing else. It cannot\n"
    "be constructed (TypeError). The attributes are writable; a value of the wrong type raises\n"
    "TypeError (\"argument 'name': ...\") and a count outside its range OverflowError.";

// Each attribute pairs a value kind, which converts on every read and write, with a member. The
// Python name need not match the member: `sample_size_adequacy`, `dominance_status`,
// `dominated_by`, `error_breakdown` and the token totals are backed by python_* members holding
// the form Python sees. Registration runs while static objects are initialised; the bool only
// gives the call a place to run.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyModelMetrics>("ModelMetrics", kModelMetricsDoc)
        .repr<&model_metrics_repr>()
        .attribute<Text, &M::config_id>("config_id", "ID of the configuration (str).")
        .attribute<Text, &M::config_name>("config_name", "Name of the configuration (str).")
        .attribute<Text, &M::model>("model", "Model of the configuration (str).")
        .attribute<Text, &M::provider>("provider", "Provider of the model (str).")
        .attribute<Optional<Text>, &M::prompt_version>("prompt_version",
                                                       "Prompt version (str), or None.")
        .attribute<UnsignedCount, &M::total_trials>("total_trials",
                                                    "Number of trials of the configuration (int).")
        .attribute<UnsignedCount, &M::passed_trials>("passed_trials",
                                                     "Number of passed trials (int).")
        .attribute<Number, &M::success_rate>(
            "success_rate", "Passed trials divided by trials, a fraction from 0 to 1 (float).")
        .attribute<Number, &M::success_rate_wilson_lower>(
            "success_rate_wilson_lower",
            "Lower bound of the Wilson 95% interval of the success rate, from 0 to 1 (float).")
        .attribute<Text, &M::python_sample_size_adequacy>(
            "sample_size_adequacy",
            "Whether the number of trials supports the success rate: \"ROBUST\", \"SUFFICIENT\"\n"
            "or \"PRELIMINARY_LOW_SAMPLE\".")
        .attribute<Number, &M::total_cost_usd>("total_cost_usd",
                                               "Total cost of the trials in USD (float).")
        .attribute<Number, &M::avg_cost_per_task_usd>("avg_cost_per_task_usd",
                                                      "Average cost per trial in USD (float).")
        .attribute<Number, &M::cost_per_successful_task_usd>(
            "cost_per_successful_task_usd",
            "Total cost divided by passed trials, in USD (float); inf when no trial passed but\n"
            "some cost was spent.")
        .attribute<Optional<Number>, &M::p50_duration_ms>(
            "p50_duration_ms",
            "Median trial duration in milliseconds (float), or None when no trial has a duration.")
        .attribute<Optional<Number>, &M::p95_duration_ms>(
            "p95_duration_ms",
            "95th-percentile trial duration in milliseconds (float), or None when no trial has\n"
            "a duration.")
        .attribute<Optional<Count>, &M::python_total_prompt_tokens>(
            "total_prompt_tokens",
            "Total prompt tokens (int), or None when the total is 0 or unknown.")
        .attribute<Optional<Count>, &M::python_total_completion_tokens>(
            "total_completion_tokens",
            "Total completion tokens (int), or None when the total is 0 or unknown.")
        .attribute<Optional<Count>, &M::python_total_cached_tokens>(
            "total_cached_tokens",
            "Total cached prompt tokens (int), or None when the total is 0 or unknown.")
        .attribute<Optional<Count>, &M::python_total_reasoning_tokens>(
            "total_reasoning_tokens",
            "Total reasoning tokens (int), or None when the total is 0 or unknown.")
        .attribute<Flag, &M::is_pareto_optimal>(
            "is_pareto_optimal", "Whether the configuration lies on the Pareto frontier (bool).")
        .attribute<Text, &M::python_dominance_status>("dominance_status",
                                                      "\"OPTIMAL\", \"DOMINATED\" or \"TIE\".")
        .attribute<TextList, &M::python_dominated_by>(
            "dominated_by",
            "Names of the configurations that dominate this one, or the reason it was set aside\n"
            "(list of str; empty when none).")
        .attribute<Optional<CountMap>, &M::python_error_breakdown>(
            "error_breakdown",
            "Failed trials per error category (\"UNKNOWN\" when a trial names none), as a dict\n"
            "of str to int in ascending key order; None when no trial failed.")
        .attribute<Optional<Number>, &M::marginal_cost_per_accuracy_gain>(
            "marginal_cost_per_accuracy_gain",
            "Extra cost per successful task, in USD, per percentage point of success rate\n"
            "gained over the previous frontier configuration (float), or None."));

}  // namespace

// Copies the core value whole, then fills each python_* member from the core field it mirrors.
// Both stay in the result, and the attributes read only the python_* forms.
PyModelMetrics to_py_model_metrics(const ModelMetrics& metrics) {
  PyModelMetrics value;
  // Assigning through a base reference copies only the ModelMetrics part, leaving the python_*
  // members at their defaults until the lines below set them.
  static_cast<ModelMetrics&>(value) = metrics;
  // The enum values become the texts listed in the attribute docs, such as "ROBUST" or "OPTIMAL".
  value.python_sample_size_adequacy = std::string(to_text(metrics.sample_size_adequacy));
  // Each token total goes through float_to_count into the optional integer that its
  // Optional<Count> attribute reads.
  value.python_total_prompt_tokens = float_to_count(metrics.total_prompt_tokens);
  value.python_total_completion_tokens = float_to_count(metrics.total_completion_tokens);
  value.python_total_cached_tokens = float_to_count(metrics.total_cached_tokens);
  value.python_total_reasoning_tokens = float_to_count(metrics.total_reasoning_tokens);
  value.python_dominance_status = std::string(to_text(metrics.dominance_status));
  // When the core has no list, python_dominated_by keeps its default-constructed value.
  if (metrics.dominated_by) value.python_dominated_by = *metrics.dominated_by;
  // The entries are copied into the ordered map that CountMap converts, so Python sees categories
  // in ascending key order. An absent core breakdown leaves the member empty, which the Optional
  // attribute gives as None.
  if (metrics.error_breakdown) {
    value.python_error_breakdown.emplace(metrics.error_breakdown->begin(),
                                         metrics.error_breakdown->end());
  }
  return value;
}

}  // namespace korvex::python
