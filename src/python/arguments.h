#pragma once

// Argument matching for every callable that takes `(*args, **kwargs)`: parameters by position or
// by keyword, the leading ones required, no extra arguments, and the interpreter-style TypeError
// texts naming the callable as its description writes it ("load_trials()", "EvalTrial.__new__()").

#include <array>
#include <cstddef>
#include <span>

#include "python/python_api.h"
#include "python/value_kinds.h"

namespace korvex::python {

// The fixed description of one callable.
template <std::size_t N>
struct Signature {
  const char* callable;
  std::array<const char*, N> parameters;
  std::size_t required;
};

// make_signature("load_trials()", 1, "paths", "format")
template <class... Names>
constexpr Signature<sizeof...(Names)> make_signature(const char* callable, std::size_t required,
                                                     Names... parameters) {
  return {callable, {parameters...}, required};
}

// Matches a call's positional tuple and keyword dict (may be null) to the parameters: `slots`
// gets one borrowed reference per parameter, null where the argument was omitted. False with the
// TypeError set when the call does not fit.
bool match_arguments(const char* callable, std::span<const char* const> parameters,
                     std::size_t required, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> slots);

// The matched arguments of one call. Conversions happen afterwards, one parameter at a time, in
// the order the callable chooses.
template <std::size_t N>
class Arguments {
 public:
  explicit Arguments(const Signature<N>& signature) : signature_(signature) {}

  bool match(PyObject* args, PyObject* kwargs) {
    return match_arguments(signature_.callable, signature_.parameters, signature_.required, args,
                           kwargs, slots_);
  }

  // The argument given for parameter `index` (borrowed), or null when it was omitted.
  PyObject* operator[](std::size_t index) const { return slots_[index]; }
  bool given(std::size_t index) const { return slots_[index] != nullptr; }
  // The argument when it was given and is not `None`, else null.
  PyObject* unless_none(std::size_t index) const {
    return slots_[index] == Py_None ? nullptr : slots_[index];
  }

  // Converts parameter `index` as Kind into `out`. An omitted argument leaves `out` as preset
  // (its default). A TypeError gets "argument '{parameter}': " before it.
  template <class Kind>
  bool get(std::size_t index, typename Kind::value_type& out) const {
    if (slots_[index] == nullptr) return true;
    return convert_named<Kind>(slots_[index], signature_.parameters[index], out);
  }

  const char* parameter(std::size_t index) const { return signature_.parameters[index]; }

 private:
  const Signature<N>& signature_;
  std::array<PyObject*, N> slots_{};
};

}  // namespace korvex::python
