#pragma once

// Value equality of `EvalTrial` and `TrialStep`: `==` and `!=` compare the two values field by
// field; every other comparison, and a right operand of another class, is left to the
// interpreter (NotImplemented), which falls back to identity or refuses the ordering.

#include "python/class_machinery.h"
#include "python/python_api.h"

namespace korvex::python {

template <class Record>
PyObject* compare_values(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  SharedBorrow<Record> left(self);
  if (!left) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  if (!is_instance<Record>(other)) Py_RETURN_NOTIMPLEMENTED;
  // Only code run while the right operand's metadata is being assigned can see it held for
  // writing; it is then not compared at all.
  SharedBorrow<Record> right(other);
  if (!right) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  const bool equal = *left == *right;
  return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

}  // namespace korvex::python
