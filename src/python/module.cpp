// Import entry of the extension module `korvex`: single-phase initialisation, once per process.

#include <atomic>
#include <cstdint>

#include "korvex_version.h"
#include "python/errors.h"
#include "python/module_registry.h"
#include "python/pyref.h"
#include "python/python_api.h"

namespace korvex::python {

namespace {

// What help(korvex) shows.
constexpr const char* kModuleDoc =
    "Cost per successful task for LLM applications, from evaluation exports.\n"
    "\n"
    "Get trials from `load_trials` (files, directories, wildcard patterns) or `parse_eval_data`\n"
    "(one export held in a str), or build `EvalTrial` objects yourself. Then:\n"
    "\n"
    "  ParetoOptimizer(trials).compute()    frontier of cost per successful task against\n"
    "                                       success rate, sweet spot, recommendations\n"
    "  compute_step_analysis(trials)        per-step frontiers and compound routing\n"
    "  compare_paired(candidate, baseline)  paired comparison with bootstrap intervals\n"
    "  EarlyStopMonitor(...)                decides when a running evaluation can stop\n"
    "  prune_suite(trials)                  finds the tasks of a suite that carry little signal\n"
    "  calculate_inference_cost_usd, load_pricing_catalog, reprice_trials: pricing\n"
    "  run_cli(argv), main()                the korvex command line, in this process\n"
    "\n"
    "Units: costs are in USD and prices in USD per million tokens; durations are in\n"
    "milliseconds; success rates, pass rates and margins are fractions from 0 to 1; names\n"
    "ending in `_percent` are percentages (0 to 100).\n"
    "\n"
    "Errors: an argument or attribute value of the wrong Python type raises TypeError\n"
    "(\"argument 'name': ...\"), an integer outside its range OverflowError, input that cannot\n"
    "be read ValueError, and a missing input file FileNotFoundError. Values are copied in and\n"
    "out: changing an object read from a result never changes the result.";

// A static definition, because the module object made from it keeps pointing at it for the
// process. With size 0 and null methods, slots, traverse, clear and free, the module has no
// per-module state and gets all of its attributes from the body.
PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "korvex",
    kModuleDoc,
    0,        // no per-module state
    nullptr,  // the body adds the functions as attributes
    nullptr,  // single-phase initialisation
    nullptr,
    nullptr,
    nullptr,
};

// The first interpreter that passed the ownership check; the module serves no other.
std::atomic<std::int64_t> owner_interpreter{-1};

// The module built by the first successful initialisation, kept for the process.
PyObject* module_object = nullptr;

// Fills a freshly created module: `__version__` first, then whatever add_registered_members adds.
// It returns false with the Python exception set at the first failure, and the caller then drops
// the half-built module.
bool run_module_body(PyObject* module) {
  PyRef version(PyUnicode_FromStringAndSize(kKorvexVersion.data(),
                                            static_cast<Py_ssize_t>(kKorvexVersion.size())));
  // The || stops before SetAttr when the string could not be made. PyRef drops the version string
  // on every path, since the module attribute holds its own reference.
  if (!version || PyObject_SetAttrString(module, "__version__", version.get()) < 0) return false;
  return add_registered_members(module);
}

// Returns true when this interpreter already owns the module or has just claimed it. The
// compare-exchange turns -1 into this id atomically; when it fails, `expected` receives the stored
// owner. For example, if the main interpreter (id 0) imported first, a subinterpreter with id 1
// sees expected 0, which differs from 1, and gets ImportError.
bool claim_interpreter() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  // A negative id means the lookup failed with the Python exception already set, so false passes
  // that exception on.
  if (id < 0) return false;
  std::int64_t expected = -1;
  if (owner_interpreter.compare_exchange_strong(expected, id) || expected == id) return true;
  PyErr_SetString(PyExc_ImportError,
                  "the korvex module does not support subinterpreters: it can only be imported "
                  "by the first interpreter that loaded it");
  return false;
}

PyObject* initialise() {
  if (!claim_interpreter()) return nullptr;
  // A later import in the owning interpreter, for example after the module was removed from
  // sys.modules, gets the same module object with a new reference instead of a second build.
  if (module_object != nullptr) {
    Py_INCREF(module_object);
    return module_object;
  }
  // If creation or the body fails, PyRef frees the module and module_object stays null, so a later
  // import tries again from the start.
  PyRef module(PyModule_Create2(&module_definition, PYTHON_ABI_VERSION));
  if (!module || !run_module_body(module.get())) return nullptr;
  // module_object keeps its own reference for the process, and release() hands the creation
  // reference to the importer as the result.
  module_object = module.get();
  Py_INCREF(module_object);
  return module.release();
}

}  // namespace

}  // namespace korvex::python

// The importer finds this function by the name PyInit_ followed by the module name. initialise
// runs through call_at_boundary, with nullptr as the failure result an init function returns.
PyMODINIT_FUNC PyInit_korvex(void) {
  return korvex::python::call_at_boundary<PyObject*>(korvex::python::initialise, nullptr);
}
