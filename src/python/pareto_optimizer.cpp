// The `ParetoOptimizer` class: trials in, frontier analysis out.

#include "python/pareto_optimizer.h"

#include <optional>
#include <utility>

#include "analysis/frontier.h"
#include "python/arguments.h"
#include "python/module_registry.h"
#include "python/pareto_options.h"
#include "python/pareto_result.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"

namespace korvex::python {

namespace {

// The argument indices used by each method below follow these name lists.
constexpr auto kNewSignature = make_signature("ParetoOptimizer.__new__()", 0, "trials");
constexpr auto kAddTrialSignature = make_signature("ParetoOptimizer.add_trial()", 1, "trial");
constexpr auto kAddTrialsSignature = make_signature("ParetoOptimizer.add_trials()", 1, "trials");
constexpr auto kComputeSignature =
    make_signature("ParetoOptimizer.compute()", 0, "options", "min_success_rate");

// With `trials` omitted or None, the optimizer starts empty. A failed conversion returns null
// before any instance is created.
PyObject* optimizer_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kNewSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  PyParetoOptimizer value;
  if (PyObject* trials = arguments.unless_none(0)) {
    if (!convert_named<EvalTrialSequence>(trials, "trials", value.trials)) return nullptr;
  }
  return new_instance(type, std::move(value));
}

// Returns a new reference to the receiver, so the add methods chain.
PyObject* return_self(PyObject* self) {
  Py_INCREF(self);
  return self;
}

PyObject* add_trial(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kAddTrialSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  // A write borrow; it fails with null while another call holds the optimizer.
  ExclusiveBorrow<PyParetoOptimizer> optimizer(self);
  if (!optimizer) return nullptr;
  PyEvalTrial trial;
  // The trial is converted into a local copy before the borrow's vector is touched, so a failure
  // leaves the stored trials unchanged.
  if (!arguments.get<EvalTrialCopy>(0, trial)) return nullptr;
  optimizer->trials.push_back(std::move(trial));
  return return_self(self);
}

// The optimizer stays held for writing while the sequence is iterated, so code run by the
// iteration cannot read or change it half-way; nothing is appended unless every item converted.
PyObject* add_trials(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kAddTrialsSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  ExclusiveBorrow<PyParetoOptimizer> optimizer(self);
  if (!optimizer) return nullptr;
  // The items go into a local vector first; if any item fails, the stored trials stay as they
  // were.
  std::vector<PyEvalTrial> trials;
  if (!arguments.get<EvalTrialSequence>(0, trials)) return nullptr;
  // Move iterators hand over the converted trials without copying them a second time.
  optimizer->trials.insert(optimizer->trials.end(), std::make_move_iterator(trials.begin()),
                           std::make_move_iterator(trials.end()));
  return return_self(self);
}

PyObject* clear(PyObject* self) {
  ExclusiveBorrow<PyParetoOptimizer> optimizer(self);
  if (!optimizer) return nullptr;
  optimizer->trials.clear();
  Py_RETURN_NONE;
}

// A `min_success_rate` given together with an options instance is written into that instance
// before the analysis, and stays there.
PyObject* compute(PyObject* self, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kComputeSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  // A read borrow is enough, because the analysis only reads the trials.
  SharedBorrow<PyParetoOptimizer> optimizer(self);
  if (!optimizer) return nullptr;

  using OptionsBorrow = std::optional<ExclusiveBorrow<PyParetoAnalysisOptions>>;
  PyObject* given_options = arguments.unless_none(0);
  // Borrowed for writing, because `min_success_rate` may be stored into it. A failed borrow leaves
  // `options` empty.
  OptionsBorrow options = given_options != nullptr
                              ? borrow_argument<PyParetoAnalysisOptions>(given_options, "options")
                              : OptionsBorrow();
  // Only a failure when an instance was actually given; None simply means no options.
  if (given_options != nullptr && !options) return nullptr;
  std::optional<double> min_success_rate;
  if (!arguments.get<Optional<RateNumber>>(1, min_success_rate)) return nullptr;

  ParetoAnalysisOptions core;
  if (options) {
    // For example, options holding 0.9 with min_success_rate=0.7 give an analysis at 0.7, and the
    // options instance keeps 0.7 afterwards.
    if (min_success_rate) (*options)->min_success_rate = *min_success_rate;
    core = core_analysis_options(**options);
  } else {
    // With neither argument given, the default minimum is used (0.8, per the method's docstring).
    core.min_success_rate = min_success_rate.value_or(kDefaultMinSuccessRate);
  }

  PyParetoResult result;
  {
    // The analysis reads the trials where they are, under the borrow: copying each into a core
    // record would cost many times the analysis.
    ConfigMetricsBuilder metrics;
    // Each stored trial contributes its figures to the per-configuration totals, and finish()
    // yields the metrics the frontier analysis reads.
    for (const PyEvalTrial& trial : optimizer->trials) metrics.add(trial_figures(trial));
    result = to_py_pareto_result(frontier_analysis_of_metrics(metrics.finish(), core));
  }
  // Ends the write hold on the options once the analysis has read them, before the result object
  // is created.
  options.reset();
  PyObject* instance = new_instance(std::move(result));
  optimizer.release();
  return instance;
}

constexpr const char* kParetoOptimizerDoc =
    "Computes the Pareto frontier of cost per successful task against success rate.\n"
    "\n"
    "Holds copies of the trials given (`EvalTrial` objects only, in order); `compute` and\n"
    "`analyze_steps` analyse them anew on every call.\n"
    "\n"
    "Raises TypeError (\"argument 'trials': ...\") when `trials` is a str, not a sequence, or\n"
    "holds anything but EvalTrial objects; nothing is stored then.";

constexpr const char* kAddTrialDoc =
    "Stores a copy of the EvalTrial `trial` and returns this optimizer, so calls chain.\n"
    "\n"
    "Raises TypeError (\"argument 'trial': ...\") for anything but an EvalTrial, a trial dict\n"
    "included.";

constexpr const char* kAddTrialsDoc =
    "Stores copies of a sequence of EvalTrial, in order, and returns this optimizer.\n"
    "\n"
    "Raises TypeError (\"argument 'trials': ...\") when `trials` is a str, not a sequence, or\n"
    "holds anything but EvalTrial objects; nothing is stored then.";

constexpr const char* kComputeDoc =
    "Computes the frontier.\n"
    "\n"
    "`options` is a ParetoAnalysisOptions or None. `min_success_rate` (a fraction of at most 1)\n"
    "overrides the options' value, and is written into `options` when both are given; without\n"
    "either the minimum is 0.8. Returns a new ParetoResult.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") for an argument of the wrong type, ValueError\n"
    "in the command line's words for a `min_success_rate` above 1, and RuntimeError \"Already\n"
    "borrowed\" when `options` is in use by another call.";

// Registered at load time like the functions. `trials` is read-only through EvalTrialSequence, so
// each read yields copies of the stored trials.
[[maybe_unused]] const bool registered = register_class(
    ClassBuilder<PyParetoOptimizer>("ParetoOptimizer", kParetoOptimizerDoc)
        .constructor<&optimizer_new>("(trials=None)")
        .read_only<EvalTrialSequence, &PyParetoOptimizer::trials>(
            "trials", "Copies of the stored trials, in the order added (list of EvalTrial).")
        .method<&add_trial>("add_trial", "($self, trial)", kAddTrialDoc)
        .method<&add_trials>("add_trials", "($self, trials)", kAddTrialsDoc)
        .method_without_arguments<&clear>("clear", "($self)", "Removes every stored trial.")
        .method<&compute>("compute", "($self, options=None, min_success_rate=None)", kComputeDoc));

}  // namespace

}  // namespace korvex::python
