/*
 * Maps a call's positional tuple and keyword dict onto a fixed list of parameter names, with one
 * borrowed slot per parameter, and raises interpreter-style TypeErrors when the call does not fit.
 * Positional arguments fill the leading slots, each keyword is found by a linear scan of the
 * names, and the required check runs last, so its message names every missing parameter at once.
 */
#include "python/arguments.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvex::python {

namespace {

const char* was_or_were(Py_ssize_t count) {
  return count == 1 ? "was" : "were";
}

void raise_too_many_positional(const char* callable, std::size_t parameters, std::size_t required,
                               Py_ssize_t given) {
  // With no optional parameters the message gives one count ("takes 2 positional arguments but 3
  // were given"); otherwise it gives a range ("from 1 to 2").
  if (required == parameters) {
    PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given", callable,
                 parameters, given, was_or_were(given));
  } else {
    PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given",
                 callable, required, parameters, given, was_or_were(given));
  }
}

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
std::string quoted_name_list(const std::vector<const char*>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      // Commas appear only for three or more names: two give 'a' and 'b', and three give 'a', 'b',
      // and 'c'.
      if (names.size() > 2) text += ",";
      text += i + 1 == names.size() ? " and " : " ";
    }
    text += "'";
    text += names[i];
    text += "'";
  }
  return text;
}

void raise_missing(const char* callable, const std::vector<const char*>& missing) {
  const std::string names = quoted_name_list(missing);
  PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", callable,
               missing.size(), missing.size() == 1 ? "argument" : "arguments", names.c_str());
}

}  // namespace

bool match_arguments(const char* callable, std::span<const char* const> parameters,
                     std::size_t required, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> slots) {
  // A null slot later means omitted, for both the duplicate-keyword check and the missing check,
  // so every slot must start null.
  std::fill(slots.begin(), slots.end(), nullptr);
  const Py_ssize_t positional = args == nullptr ? 0 : PyTuple_Size(args);
  // A negative size means PyTuple_Size already set an exception, which is returned as is.
  if (positional < 0) return false;
  if (static_cast<std::size_t>(positional) > parameters.size()) {
    raise_too_many_positional(callable, parameters.size(), required, positional);
    return false;
  }
  for (Py_ssize_t i = 0; i < positional; ++i)
    slots[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);

  if (kwargs != nullptr) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      std::size_t index = 0;
      // A key that is not a str never matches, so it runs to the end and is reported as
      // unexpected.
      while (index < parameters.size() &&
             !(PyUnicode_Check(key) &&
               PyUnicode_CompareWithASCIIString(key, parameters[index]) == 0)) {
        ++index;
      }
      if (index == parameters.size()) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", callable, key);
        return false;
      }
      // A dict holds each key once, so a slot that is already filled was filled by position.
      if (slots[index] != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", callable,
                     parameters[index]);
        return false;
      }
      slots[index] = value;
    }
  }

  std::vector<const char*> missing;
  // Only the first `required` slots are checked; later parameters may stay null.
  for (std::size_t i = 0; i < required; ++i) {
    if (slots[i] == nullptr) missing.push_back(parameters[i]);
  }
  if (!missing.empty()) {
    raise_missing(callable, missing);
    return false;
  }
  return true;
}

}  // namespace korvex::python
