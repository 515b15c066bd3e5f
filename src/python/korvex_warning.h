#pragma once

// `KorvexWarning`: the category of the warnings the readers give where a default stands in for
// data they could not find or read, issued through Python's `warnings` module.

#include <string>
#include <vector>

#include "python/python_api.h"

namespace korvex::python {

// The class `KorvexWarning` (a subclass of `UserWarning`), made once per process; nullptr with
// the Python exception set when it cannot be made.
PyObject* korvex_warning_class();

// Issues each warning as a `KorvexWarning`, attributed to the caller of the module function.
// False with the exception set when a filter turned one into an error (or issuing failed): the
// caller then returns nullptr.
bool issue_warnings(const std::vector<std::string>& warnings);

}  // namespace korvex::python
