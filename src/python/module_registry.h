#pragma once

// What the module body puts into the module. Each source file of a class or function group adds
// its definitions with one call at load time, e.g.
//   [[maybe_unused]] const bool registered = register_class(ClassBuilder<PyTrialStep>(...)...);
//   [[maybe_unused]] const bool registered =
//       register_function(with_arguments<&load_trials>("load_trials", "(paths, ...)", "..."));
// The module's tables decide the order of registration and of `__all__`, whatever order the files
// load in. A registered name missing from those tables, and a table entry that nothing registers,
// are programming errors and abort.
// These sources must be compiled into the module itself (not taken from a static archive, whose
// unreferenced objects the linker would drop).

#include "python/class_machinery.h"
#include "python/python_api.h"

namespace korvex::python {

bool register_class(const ClassDefinition& definition);
bool register_function(const FunctionDefinition& definition);

// Adds a method that another source file defines to a class's method table, after the class's own
// methods (e.g. `ParetoOptimizer.analyze_steps`, which lives with the step-analysis classes). Works
// whichever of the two registrations runs first.
bool register_method(const char* class_name, const FunctionDefinition& method);

// The module body after `__version__`: the class objects (created once per process), the warning
// category `KorvexWarning` and the built-in functions bound to `module`, in registration order,
// then `__all__`. False with the Python exception set at the first failure.
bool add_registered_members(PyObject* module);

}  // namespace korvex::python
