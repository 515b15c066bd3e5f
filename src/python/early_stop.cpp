// `EarlyStopMonitor` and `EarlyStopDecision`: candidate trials fed one at a time or in batches,
// and after each step the decision whether the evaluation can stop.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/early_stop.h"
#include "python/arguments.h"
#include "python/compact_json.h"
#include "python/enum_text.h"
#include "python/errors.h"
#include "python/module_registry.h"
#include "python/text_forms.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

// The monitor works in place on this record: feeding a trial never copies what it has seen.
struct PyEarlyStopMonitor {
  // The core monitor, changed in place: add and add_all hold it under an ExclusiveBorrow to record
  // trials, and decision reads it under a SharedBorrow.
  EarlyStopMonitor core;
};

// Moves a decision value into a new Python EarlyStopDecision, so trials recorded later do not
// alter a decision already handed out.
PyObject* new_decision(EarlyStopDecision&& decision) {
  return new_instance(std::move(decision));
}

// ---- EarlyStopMonitor -------------------------------------------------------------------------

constexpr auto kNewSignature =
    make_signature("EarlyStopMonitor.__new__()", 0, "reference_trials", "baseline_config_id",
                   "candidate_config_id", "alpha", "min_paired_tasks", "stop_when_better",
                   "total_tasks", "min_success_rate", "max_cost_per_success_usd", "max_spend_usd");
// One required parameter, trial, matched by position or keyword.
constexpr auto kAddSignature = make_signature("EarlyStopMonitor.add()", 1, "trial");
// One required parameter, trials, converted whole by extract_trial_records.
constexpr auto kAddAllSignature = make_signature("EarlyStopMonitor.add_all()", 1, "trials");

// The settings first, in parameter order, then the reference trials. The monitor keeps only
// what it indexes from the reference: later changes to the caller's objects reach nothing.
PyObject* monitor_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // All ten parameters are optional (0 required); the indexes given to get below follow
  // kNewSignature's order, so a parameter added there must be read here at its own index.
  Arguments arguments(kNewSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  EarlyStopSettings settings;
  // The && chain converts in parameter order and stops at the first failure, leaving that
  // argument's exception set; the reference trials, index 0, are converted only after every
  // setting.
  const bool converted =
      arguments.get<Optional<Text>>(1, settings.baseline_config_id) &&
      arguments.get<Optional<Text>>(2, settings.candidate_config_id) &&
      arguments.get<Optional<ProbabilityNumber>>(3, settings.alpha) &&
      arguments.get<Optional<UnsignedCount>>(4, settings.min_paired_tasks) &&
      arguments.get<Flag>(5, settings.stop_when_better) &&
      arguments.get<Optional<UnsignedCount>>(6, settings.total_tasks) &&
      arguments.get<Optional<RateNumber>>(7, settings.min_success_rate) &&
      arguments.get<Optional<AmountNumber>>(8, settings.max_cost_per_success_usd) &&
      arguments.get<Optional<AmountNumber>>(9, settings.max_spend_usd);
  if (!converted) return nullptr;
  std::vector<EvalTrial> reference;
  // None or an absent reference_trials leaves the vector empty; the monitor then needs a
  // threshold, or create_early_stop_monitor reports an error.
  if (PyObject* trials = arguments.unless_none(0)) {
    if (!extract_trial_records(trials, reference)) return nullptr;
  }
  // Yields either a monitor or an error message; settings are moved in and not used after this
  // line.
  auto monitor = create_early_stop_monitor(reference, std::move(settings));
  // Frees the converted reference trials now instead of at return, so they are not held while the
  // Python object is built.
  reference = {};
  if (!monitor) {
    // The core's message becomes a ValueError as it is, with no argument name in front.
    raise_message(PyExc_ValueError, monitor.error());
    return nullptr;
  }
  // Built with the type that was called, so a subclass of EarlyStopMonitor gets an instance of
  // itself.
  return new_instance(type, PyEarlyStopMonitor{std::move(*monitor)});
}

PyObject* add(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kAddSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  // The write borrow is taken before the trial is converted; a failed borrow returns null before
  // anything is read.
  ExclusiveBorrow<PyEarlyStopMonitor> monitor(self);
  if (!monitor) return nullptr;
  EvalTrial trial;
  // Conversion comes before observe_trial, so a trial that cannot be converted leaves the monitor
  // unchanged.
  if (!extract_trial_record(arguments[0], trial)) return nullptr;
  // Records the trial in the core (a trial of another configuration is only evaluated) and returns
  // the decision for the new state.
  EarlyStopDecision decision = observe_trial(monitor->core, trial);
  PyObject* result = new_decision(std::move(decision));
  // The borrow ends only after the result object exists.
  monitor.release();
  return result;
}

// A batch is taken whole or not at all: every item is converted before the first is recorded,
// and recording ends at the first stop.
PyObject* add_all(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kAddAllSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  ExclusiveBorrow<PyEarlyStopMonitor> monitor(self);
  if (!monitor) return nullptr;
  // Every item is converted into this vector before the monitor is touched, so one bad item in the
  // middle leaves nothing recorded.
  std::vector<EvalTrial> trials;
  if (!extract_trial_records(arguments[0], trials)) return nullptr;
  // Starts from the decision for the current state, which is what an empty batch returns.
  EarlyStopDecision decision = evaluate_early_stop(monitor->core);
  // Example: a batch of five whose third trial yields a stop records trials one to three, leaves
  // four and five unrecorded, and returns the third trial's decision.
  for (const EvalTrial& trial : trials) {
    decision = observe_trial(monitor->core, trial);
    if (decision.action != EarlyStopAction::Continue) break;
  }
  PyObject* result = new_decision(std::move(decision));
  monitor.release();
  return result;
}

PyObject* decision(PyObject* self) {
  // A read borrow suffices, since decision records nothing; a failed borrow returns null.
  SharedBorrow<PyEarlyStopMonitor> monitor(self);
  if (!monitor) return nullptr;
  PyObject* result = new_decision(current_early_stop_decision(monitor->core));
  monitor.release();
  return result;
}

// Docstrings given to ClassBuilder below; they state the defaults and the Python-visible errors,
// so they must follow any change to the conversions above.
constexpr const char* kMonitorDoc =
    "Watches candidate results arrive and determines if eval can stop early.\n"
    "\n"
    "Build it from reference results (`reference_trials`, trials with task ids, typically the\n"
    "last baseline run) and/or thresholds, then feed it the candidate's trials with `add` or\n"
    "`add_all`; each returns an EarlyStopDecision. Once a decision says stop, the monitor keeps\n"
    "returning it.\n"
    "\n"
    "Parameters, None when not used: `baseline_config_id` names the reference configuration the\n"
    "candidate must not be significantly worse than (any other reference stops the run only\n"
    "when it is also cheaper); `stop_when_better` also stops when the candidate is\n"
    "significantly better than that baseline; `candidate_config_id` (else the first trial's\n"
    "configuration); `alpha` (0.05, strictly between 0 and 1), the error rate of the sequential\n"
    "tests: smaller needs stronger evidence; `min_paired_tasks` (20) before a comparison can\n"
    "stop the run; `total_tasks`, the size of the run, for `estimated_savings_usd`;\n"
    "`min_success_rate` (at most 1), `max_cost_per_success_usd` and `max_spend_usd` (USD, 0 or\n"
    "more) are thresholds.\n"
    "\n"
    "Raises ValueError when there is neither a usable reference nor a threshold, when\n"
    "`baseline_config_id` is not among the references, and in the command line's words\n"
    "(\"argument 'name': ...\") for a value out of its range; TypeError (\"argument 'name':\n"
    "...\") for a value of the wrong type (`stop_when_better` must be a bool, None refused) and\n"
    "OverflowError for a negative count.";

constexpr const char* kAddDoc =
    "Records one trial (an EvalTrial or a trial dict) and returns the new EarlyStopDecision.\n"
    "\n"
    "Trials of another configuration than the candidate's are not recorded but still get a\n"
    "decision. Raises ValueError \"Expected EvalTrial instance or trial dict\" for another kind\n"
    "of object; the monitor is then unchanged.";

constexpr const char* kAddAllDoc =
    "Records the trials of an iterable in order, up to the first that stops the run.\n"
    "\n"
    "Returns the last EarlyStopDecision; an empty batch returns the current one. The whole\n"
    "batch is converted first: an item that is neither an EvalTrial nor a trial dict raises\n"
    "ValueError and records nothing.";

constexpr const char* kDecisionDoc = "The current EarlyStopDecision, without recording anything.";

// Registration runs during static initialisation of this file, and the bool exists only to trigger
// it; the constructor's signature text must list the parameters in kNewSignature's order with
// their defaults.
[[maybe_unused]] const bool monitor_registered = register_class(
    ClassBuilder<PyEarlyStopMonitor>("EarlyStopMonitor", kMonitorDoc)
        .constructor<&monitor_new>(
            "(reference_trials=None, baseline_config_id=None, candidate_config_id=None, "
            "alpha=None, min_paired_tasks=None, stop_when_better=False, total_tasks=None, "
            "min_success_rate=None, max_cost_per_success_usd=None, max_spend_usd=None)")
        .method<&add>("add", "($self, trial)", kAddDoc)
        .method<&add_all>("add_all", "($self, trials)", kAddAllDoc)
        .method_without_arguments<&decision>("decision", "($self)", kDecisionDoc));

// ---- EarlyStopDecision ------------------------------------------------------------------------

std::string decision_json_text(const EarlyStopDecision& decision) {
  // The JSON text of a decision, shared by to_dict and raw_json so the dict is always the parsed
  // form of raw_json.
  return compact_json_text(early_stop_decision_to_json(decision));
}

// Texts inserted as stored, without quotes or escapes.
PyObject* decision_repr(PyObject* self) {
  // Read borrow of the decision; a failed borrow returns null.
  SharedBorrow<EarlyStopDecision> value(self);
  if (!value) return nullptr;
  // should_stop is computed from action with the same test as the should_stop attribute, so the
  // two agree; message is inserted raw, so quotes inside it are not escaped.
  return Text::to_python("EarlyStopDecision(action=" + std::string(to_text(value->action)) +
                         ", should_stop=" + flag_text(value->action != EarlyStopAction::Continue) +
                         ", message=" + value->message + ")");
}

PyObject* decision_to_dict(PyObject* self) {
  SharedBorrow<EarlyStopDecision> value(self);
  if (!value) return nullptr;
  // Parses the text anew on each call, so every call returns a fresh dict and changes to it never
  // reach the decision.
  return json_loads_text(decision_json_text(*value));
}

// Derived on each read, not stored: the decision holds only action.
PyObject* should_stop(PyObject* self) {
  SharedBorrow<EarlyStopDecision> value(self);
  if (!value) return nullptr;
  return Flag::to_python(value->action != EarlyStopAction::Continue);
}

// The whole decision document, threshold checks and comparisons included.
PyObject* raw_json(PyObject* self) {
  SharedBorrow<EarlyStopDecision> value(self);
  if (!value) return nullptr;
  // The same text to_dict parses, returned unparsed.
  return Text::to_python(decision_json_text(*value));
}

using D = EarlyStopDecision;

constexpr const char* kDecisionClassDoc =
    "Decision returned by EarlyStopMonitor after each trial or batch.\n"
    "\n"
    "`should_stop` is True for every `action` but \"CONTINUE\"; `message` says why for a\n"
    "person. It cannot be constructed (TypeError) and its attributes are read-only.";

constexpr const char* kDecisionToDictDoc =
    "The decision document as a new dict.\n"
    "\n"
    "It is `raw_json` parsed by `json.loads`: the figures with the threshold checks and\n"
    "reference comparisons.";

// No constructor is registered here and every attribute is read-only; the values come from the
// core decision that new_decision moved in, and the action texts listed must match what to_text
// gives for EarlyStopAction.
[[maybe_unused]] const bool decision_registered = register_class(
    ClassBuilder<D>("EarlyStopDecision", kDecisionClassDoc)
        .repr<&decision_repr>()
        .method_without_arguments<&decision_to_dict>("to_dict", "($self)", kDecisionToDictDoc)
        .read_only<EnumText<EarlyStopAction>, &D::action>(
            "action",
            "\"CONTINUE\", \"STOP_BUDGET_EXCEEDED\", \"STOP_BELOW_MIN_ACCURACY\",\n"
            "\"STOP_ABOVE_MAX_COST_PER_SUCCESS\", \"STOP_WORSE_THAN_BASELINE\",\n"
            "\"STOP_DOMINATED_BY_CHEAPER\" or \"STOP_BETTER_THAN_BASELINE\".")
        .custom_read_only<&should_stop>(
            "should_stop",
            "Whether the evaluation can stop: True for every action but \"CONTINUE\" (bool).")
        .read_only<Text, &D::message>("message", "Why, for a person (str).")
        .read_only<Optional<Text>, &D::reference>(
            "reference", "The reference configuration the decision speaks of (str), or None.")
        .read_only<UnsignedCount, &D::paired_tasks>(
            "paired_tasks",
            "Candidate tasks that a reference configuration also has, the most over the\n"
            "references (int).")
        .read_only<UnsignedCount, &D::candidate_tasks>("candidate_tasks",
                                                       "Tasks the candidate has results for (int).")
        .read_only<Number, &D::candidate_spend_usd>(
            "candidate_spend_usd", "What the candidate has cost so far, in USD (float).")
        .read_only<Number, &D::candidate_avg_cost_per_task_usd>(
            "candidate_avg_cost_per_task_usd", "Average cost per candidate task in USD (float).")
        .read_only<Optional<Number>, &D::estimated_savings_usd>(
            "estimated_savings_usd",
            "Spend avoided by stopping now, in USD (float), or None without `total_tasks` or\n"
            "while continuing.")
        .read_only<UnsignedCount, &D::candidate_trials>("candidate_trials",
                                                        "Candidate trials recorded (int).")
        .read_only<Number, &D::candidate_success_rate>(
            "candidate_success_rate", "Candidate success rate so far, from 0 to 1 (float).")
        .read_only<Number, &D::candidate_cost_per_success_usd>(
            "candidate_cost_per_success_usd",
            "Candidate cost per successful task so far, in USD (float).")
        .custom_read_only<&raw_json>(
            "raw_json",
            "The whole decision document as compact JSON text (str), threshold checks and\n"
            "reference comparisons included."));

}  // namespace

}  // namespace korvex::python
