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

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "korvex",
    "",       // the module's __doc__ is the empty string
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

bool run_module_body(PyObject* module) {
  PyRef version(PyUnicode_FromStringAndSize(kKorvexVersion.data(),
                                            static_cast<Py_ssize_t>(kKorvexVersion.size())));
  if (!version || PyObject_SetAttrString(module, "__version__", version.get()) < 0) return false;
  return add_registered_members(module);
}

bool claim_interpreter() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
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
  if (module_object != nullptr) {
    Py_INCREF(module_object);
    return module_object;
  }
  PyRef module(PyModule_Create2(&module_definition, PYTHON_ABI_VERSION));
  if (!module || !run_module_body(module.get())) return nullptr;
  module_object = module.get();
  Py_INCREF(module_object);
  return module.release();
}

}  // namespace

}  // namespace korvex::python

PyMODINIT_FUNC PyInit_korvex(void) {
  try {
    return korvex::python::initialise();
  } catch (...) {
    korvex::python::raise_from_current_exception();
    return nullptr;
  }
}
