// `prune_suite`, `shannon_entropy_bits` and the result classes `PruneSuiteResult` and
// `TaskSignalMetrics`: low-signal tasks found by the entropy of their pass rate.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/suite_pruning.h"
#include "python/arguments.h"
#include "python/compact_json.h"
#include "python/enum_text.h"
#include "python/eval_trial.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

// The result with its retained trials as Python trials; every other field is the core's own.
struct PyPruneSuiteResult : PruneSuiteResult {
  // Holds the retained trials as Python trials. to_py empties the core `retained_trials`, so the
  // trials are kept only here.
  std::vector<PyEvalTrial> python_retained_trials;
};

// Takes the core result by move: the base part is moved in first, then its retained trials are
// moved out into the Python list.
PyPruneSuiteResult to_py(PruneSuiteResult&& result) {
  PyPruneSuiteResult value{std::move(result), {}};
  value.python_retained_trials = to_py_eval_trial(std::move(value.retained_trials));
  // A moved-from vector is valid but in an unspecified state, so clearing it guarantees the core
  // list is empty.
  value.retained_trials.clear();
  return value;
}

// ---- Functions --------------------------------------------------------------------------------

constexpr auto kEntropySignature = make_signature("shannon_entropy_bits()", 1, "p");
constexpr auto kPruneSignature =
    make_signature("prune_suite()", 1, "trials", "min_pass_rate", "max_pass_rate", "by_entropy",
                   "min_trials_per_task");

PyObject* entropy(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kEntropySignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  double p = 0;
  if (!arguments.get<Number>(0, p)) return nullptr;
  return Number::to_python(shannon_entropy_bits(p));
}

// The settings are converted in argument order, and the && chain stops at the first failure, so
// only that argument's exception is raised. The pass-rate bounds are checked next, so a bad bound
// fails before any item of `trials` is read.
PyObject* prune_suite(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kPruneSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PruneOptions options;
  const bool converted = arguments.get<RateNumber>(1, options.min_pass_rate) &&
                         arguments.get<RateNumber>(2, options.max_pass_rate) &&
                         arguments.get<Flag>(3, options.by_entropy) &&
                         arguments.get<UnsignedCount>(4, options.min_trials_per_task);
  if (!converted) return nullptr;
  // A message comes back when the bounds are refused, for example min_pass_rate=0.8 with
  // max_pass_rate=0.5. It becomes a ValueError carrying the two argument names given here.
  if (auto refusal = pass_rate_bounds_refusal(options.min_pass_rate, options.max_pass_rate,
                                              "min_pass_rate", "max_pass_rate")) {
    raise_message(PyExc_ValueError, *refusal);
    return nullptr;
  }
  std::vector<EvalTrial> trials;
  if (!extract_trial_records(arguments[0], trials)) return nullptr;
  // prune_tasks returns by value, and to_py moves its retained trials into Python trials before
  // the instance is created.
  PyPruneSuiteResult result = to_py(prune_tasks(trials, options));
  // The input records are destroyed before the Python instance is built.
  trials.clear();
  return new_instance(std::move(result));
}

constexpr const char* kEntropyDoc =
    "Computes binary Shannon information entropy in bits for Bernoulli parameter p.\n"
    "\n"
    "`p` is a probability from 0 to 1, such as a pass rate. Returns a float from 0 to 1: 1.0 at\n"
    "0.5, 0.0 at 0, 1 and anything outside the open interval (NaN included).\n"
    "\n"
    "Raises TypeError (\"argument 'p': ...\") when `p` is not a real number.";

constexpr const char* kPruneDoc =
    "Prune low-signal tasks from evaluation suites and order remaining tasks by Shannon entropy.\n"
    "\n"
    "`trials` is an iterable of EvalTrial objects or trial dicts, grouped into tasks by task id\n"
    "(else trial id). A task with fewer than `min_trials_per_task` trials is pruned as\n"
    "insufficient; one whose pass rate (from 0 to 1) is below `min_pass_rate` as too hard,\n"
    "above `max_pass_rate` as too easy; the rest are retained. With `by_entropy` the retained\n"
    "trials come by descending entropy of their task's pass rate. Returns a new\n"
    "PruneSuiteResult.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for an argument of the wrong type\n"
    "(`by_entropy` must be a bool, `min_trials_per_task` an int), OverflowError for a\n"
    "negative `min_trials_per_task`, ValueError\n"
    "\"Expected EvalTrial instance or trial dict\" for an item of `trials` of another kind, and\n"
    "ValueError in the command line's words for a pass rate above 1 or a `min_pass_rate` above\n"
    "`max_pass_rate`, which would retain no task.";

// Both functions are registered during static initialization; the constants are never read.
[[maybe_unused]] const bool entropy_registered =
    register_function(with_arguments<&entropy>("shannon_entropy_bits", "(p)", kEntropyDoc));

[[maybe_unused]] const bool prune_registered = register_function(with_arguments<&prune_suite>(
    "prune_suite",
    "(trials, min_pass_rate=0.30, max_pass_rate=0.70, by_entropy=True, min_trials_per_task=1)",
    kPruneDoc));

// ---- Classes ----------------------------------------------------------------------------------

PyObject* task_repr(PyObject* self) {
  // The task id goes in unquoted, the pass rate with 4 decimals and the entropy with 3; the status
  // is the enum's text.
  SharedBorrow<TaskSignalMetrics> task(self);
  if (!task) return nullptr;
  return Text::to_python("TaskSignalMetrics(task_id=" + task->task_id +
                         ", pass_rate=" + fixed_text(task->pass_rate, 4) +
                         ", entropy=" + fixed_text(task->shannon_entropy, 3) +
                         ", status=" + std::string(to_text(task->status)) + ")");
}

// Shows retained over original tasks, so 3 retained of 5 found reads retained_tasks=3/5. The cost
// reduction is written with 1 decimal followed by a percent sign.
PyObject* result_repr(PyObject* self) {
  SharedBorrow<PyPruneSuiteResult> result(self);
  if (!result) return nullptr;
  return Text::to_python(
      "PruneSuiteResult(retained_tasks=" + integer_text(result->retained_task_count) + "/" +
      integer_text(result->original_task_count) +
      ", pruned_tasks=" + integer_text(result->pruned_task_count) +
      ", cost_saved=" + fixed_text(result->estimated_cost_reduction_percent, 1) +
      "%, avg_entropy=" + fixed_text(result->retained_avg_entropy, 3) + ")");
}

// The summary of the JSON form only: the rows are read through `tasks`, so "tasks" is always an
// empty list here.
PyObject* result_to_dict(PyObject* self) {
  // The borrow lives only inside the block, so it is released before json_loads_text builds the
  // Python objects from the text.
  std::string text;
  {
    SharedBorrow<PyPruneSuiteResult> result(self);
    if (!result) return nullptr;
    // Only the copy has its task rows cleared, so the stored result keeps its rows for the `tasks`
    // attribute while the document carries none.
    PruneSuiteResult summary = *result;
    summary.tasks.clear();
    text = compact_json_text(prune_result_to_json(summary));
  }
  return json_loads_text(text);
}

using T = TaskSignalMetrics;
using R = PyPruneSuiteResult;

constexpr const char* kTaskDoc =
    "Pass rate, entropy and status of one task of a pruned suite.\n"
    "\n"
    "Found in `PruneSuiteResult.tasks`. It cannot be constructed (TypeError) and its attributes\n"
    "are read-only.";

constexpr const char* kResultDoc =
    "The result of `prune_suite`: which tasks to keep, and what pruning saves.\n"
    "\n"
    "Every read gives new copies; `to_dict` gives the summary document. It cannot be\n"
    "constructed (TypeError) and its attributes are read-only.";

constexpr const char* kResultToDictDoc =
    "The summary document as a new dict: {\"summary\": {...}, \"tasks\": []}.\n"
    "\n"
    "The summary holds the nine counts (int), \"estimatedCostReductionPercent\" (percent, 1\n"
    "decimal) and the average entropies in bits (3 decimals). The task rows are read through\n"
    "`tasks`.";

// Every attribute is read-only; `status` is exposed as the text of the TaskStatus enum through
// EnumText.
[[maybe_unused]] const bool task_registered = register_class(
    ClassBuilder<T>("TaskSignalMetrics", kTaskDoc)
        .repr<&task_repr>()
        .read_only<Text, &T::task_id>(
            "task_id",
            "The task key the trials were grouped under (str): the task id, else the trial id,\n"
            "else \"task_N\".")
        .read_only<UnsignedCount, &T::total_trials>("total_trials", "Trials of the task (int).")
        .read_only<UnsignedCount, &T::passed_trials>("passed_trials",
                                                     "Passed trials of the task (int).")
        .read_only<Number, &T::pass_rate>("pass_rate",
                                          "Passed trials divided by trials, from 0 to 1 (float).")
        .read_only<Number, &T::shannon_entropy>(
            "shannon_entropy",
            "Binary Shannon entropy of the pass rate, in bits from 0 to 1 (float).")
        .read_only<Number, &T::avg_cost_usd>("avg_cost_usd",
                                             "Mean cost of the task's trials in USD (float).")
        .read_only<Optional<Number>, &T::avg_duration_ms>(
            "avg_duration_ms",
            "Mean duration of the task's trials in milliseconds (float), or None when none has "
            "one.")
        .read_only<EnumText<TaskStatus>, &T::status>(
            "status",
            "\"retained\", \"pruned_too_easy\", \"pruned_too_hard\" or "
            "\"pruned_insufficient_trials\"."));

// `to_dict` is registered as a method without arguments. `retained_trials` reads the Python-side
// list through EvalTrialSequence, because to_py leaves the core list empty.
[[maybe_unused]] const bool result_registered = register_class(
    ClassBuilder<R>("PruneSuiteResult", kResultDoc)
        .repr<&result_repr>()
        .method_without_arguments<&result_to_dict>("to_dict", "($self)", kResultToDictDoc)
        .read_only<UnsignedCount, &R::original_task_count>("original_task_count",
                                                           "Tasks found (int).")
        .read_only<UnsignedCount, &R::retained_task_count>("retained_task_count",
                                                           "Tasks retained (int).")
        .read_only<UnsignedCount, &R::pruned_task_count>("pruned_task_count", "Tasks pruned (int).")
        .read_only<UnsignedCount, &R::pruned_too_easy_count>("pruned_too_easy_count",
                                                             "Tasks pruned as too easy (int).")
        .read_only<UnsignedCount, &R::pruned_too_hard_count>("pruned_too_hard_count",
                                                             "Tasks pruned as too hard (int).")
        .read_only<UnsignedCount, &R::pruned_insufficient_trials_count>(
            "pruned_insufficient_trials_count", "Tasks pruned for having too few trials (int).")
        .read_only<UnsignedCount, &R::original_trial_count>("original_trial_count",
                                                            "Trials given (int).")
        .read_only<UnsignedCount, &R::retained_trial_count>("retained_trial_count",
                                                            "Trials of the retained tasks (int).")
        .read_only<UnsignedCount, &R::pruned_trial_count>("pruned_trial_count",
                                                          "Trials of the pruned tasks (int).")
        .read_only<Number, &R::estimated_cost_reduction_percent>(
            "estimated_cost_reduction_percent",
            "Share of the total trial cost that pruning removes, in percent (float).")
        .read_only<Number, &R::original_avg_entropy>(
            "original_avg_entropy", "Mean entropy over all tasks, in bits (float).")
        .read_only<Number, &R::retained_avg_entropy>(
            "retained_avg_entropy", "Mean entropy over the retained tasks, in bits (float).")
        .read_only<SequenceOf<InstanceCopy<T>>, &R::tasks>(
            "tasks",
            "One row per task, pruned ones included, in order of first appearance (list of\n"
            "TaskSignalMetrics).")
        .read_only<EvalTrialSequence, &R::python_retained_trials>(
            "retained_trials", "Copies of the trials of the retained tasks (list of EvalTrial)."));

}  // namespace

}  // namespace korvex::python
