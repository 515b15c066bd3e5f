/*
 * Implements the conversions declared for the value kinds. Each from_python checks the Python
 * object's type, reads it through the matching C API call and writes `out` only on success,
 * leaving a Python exception set otherwise. Helpers here recognise NumPy booleans by their type
 * attributes, resolve `__index__` for the integer kinds and bound the reservation that SequenceOf
 * makes. DateText sends both strings and date objects through Date::read.
 */
#include "python/value_kinds.h"

#include <string_view>

namespace korvex::python {

namespace {

// Largest number of items reserved before the first one is read.
constexpr Py_ssize_t kMaxReservedItems = 1 << 16;

// A failed lookup, a non-str value or failed UTF-8 decoding all count as no match, with the
// exception cleared, so probing an unrelated type never leaves an error set.
bool type_attribute_equals(PyObject* type, const char* attribute, std::string_view expected) {
  PyRef value(PyObject_GetAttrString(type, attribute));
  if (!value) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(value.get())) return false;
  std::string text;
  if (!utf8_of(value.get(), text)) {
    PyErr_Clear();
    return false;
  }
  return text == expected;
}

bool is_numpy_bool(PyObject* object) {
  auto* type = reinterpret_cast<PyObject*>(Py_TYPE(object));
  return type_attribute_equals(type, "__module__", "numpy") &&
         (type_attribute_equals(type, "__name__", "bool_") ||
          type_attribute_equals(type, "__name__", "bool"));
}

bool numpy_bool_value(PyObject* object, bool& out) {
  PyRef method(PyObject_GetAttrString(object, "__bool__"));
  if (!method) {
    // Only a missing `__bool__` becomes this TypeError; any other lookup error propagates as
    // raised.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    const std::string type = type_qualname(object);
    PyErr_Format(PyExc_TypeError, "object of type '%s' does not define a '__bool__' conversion",
                 type.c_str());
    return false;
  }
  PyRef result(PyObject_CallObject(method.get(), nullptr));
  if (!result) return false;
  if (!PyBool_Check(result.get())) {
    raise_wrong_type(result.get(), "bool");
    return false;
  }
  out = result.get() == Py_True;
  return true;
}

// `object` itself when it is an `int`, else the result of its `__index__`, kept alive by `held`;
// null with the exception set when it has none.
PyObject* as_int(PyObject* object, PyRef& held) {
  if (PyLong_Check(object)) return object;
  // PyNumber_Index returns a new reference, so `held` owns it and the returned pointer stays valid
  // only while `held` lives.
  held = PyRef(PyNumber_Index(object));
  return held.get();
}

}  // namespace

namespace detail {

std::size_t capacity_hint(PyObject* sequence) {
  // A failing `__len__` gives 0; a reported length of 10,000,000 is capped to 65536, leaving
  // vector growth to handle the rest.
  const Py_ssize_t size = PySequence_Size(sequence);
  if (size < 0) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<std::size_t>(std::min(size, kMaxReservedItems));
}

}  // namespace detail

bool Text::from_python(PyObject* object, value_type& out) {
  if (!PyUnicode_Check(object)) {
    raise_wrong_type(object, "str");
    return false;
  }
  return utf8_of(object, out);
}

PyObject* Text::to_python(const value_type& value) {
  return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

bool Count::from_python(PyObject* object, value_type& out) {
  PyRef index;
  // A bool is an int subclass, so True passes unchanged and reads as 1.
  object = as_int(object, index);
  if (object == nullptr) return false;
  // Read as a C `long` where that is 64 bits wide, so an out-of-range value raises the
  // interpreter's OverflowError of `PyLong_AsLong` ("... to convert to C long").
  if constexpr (sizeof(long) == sizeof(value_type)) {
    const long value = PyLong_AsLong(object);
    if (value == -1 && PyErr_Occurred()) return false;
    out = value;
  } else {
    const long long value = PyLong_AsLongLong(object);
    if (value == -1 && PyErr_Occurred()) return false;
    out = value;
  }
  return true;
}

PyObject* Count::to_python(value_type value) {
  return PyLong_FromLongLong(value);
}

bool UnsignedCount::from_python(PyObject* object, value_type& out) {
  PyRef index;
  object = as_int(object, index);
  if (object == nullptr) return false;
  const unsigned long long value = PyLong_AsUnsignedLongLong(object);
  // A negative int makes PyLong_AsUnsignedLongLong raise OverflowError; since all-ones is also a
  // valid result, only a set exception marks failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = value;
  return true;
}

PyObject* UnsignedCount::to_python(value_type value) {
  return PyLong_FromUnsignedLongLong(value);
}

bool Number::from_python(PyObject* object, value_type& out) {
  // PyFloat_AsDouble also accepts ints and objects with `__float__`; -1.0 is a real value, so only
  // a set exception means failure.
  const double value = PyFloat_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) return false;
  out = value;
  return true;
}

PyObject* Number::to_python(value_type value) {
  return PyFloat_FromDouble(value);
}

bool Flag::from_python(PyObject* object, value_type& out) {
  if (PyBool_Check(object)) {
    out = object == Py_True;
    return true;
  }
  if (is_numpy_bool(object)) return numpy_bool_value(object, out);
  raise_wrong_type(object, "bool");
  return false;
}

bool DateText::from_python(PyObject* object, value_type& out) {
  std::string text;
  if (PyUnicode_Check(object)) {
    if (!utf8_of(object, text)) return false;
  } else {
    // The module is imported only for non-str input; a datetime.datetime is a date subclass, so
    // its isoformat brings the time, such as "2026-01-31T08:30:00".
    PyRef module(PyImport_ImportModule("datetime"));
    if (!module) return false;
    PyRef date_type(PyObject_GetAttrString(module.get(), "date"));
    if (!date_type) return false;
    const int is_date = PyObject_IsInstance(object, date_type.get());
    if (is_date < 0) return false;
    if (is_date == 0) {
      raise_wrong_type(object, "str or datetime.date");
      return false;
    }
    PyRef iso(PyObject_CallMethod(object, "isoformat", nullptr));
    if (!iso) return false;
    if (!PyUnicode_Check(iso.get())) {
      raise_wrong_type(iso.get(), "str");
      return false;
    }
    if (!utf8_of(iso.get(), text)) return false;
  }
  // Strings and isoformat output are validated alike, so "2026-02-30" raises ValueError either
  // way.
  auto date = Date::read(text);
  if (!date) {
    raise_message(PyExc_ValueError, date.error());
    return false;
  }
  out = std::move(date->text);
  return true;
}

PyObject* DateText::to_python(const value_type& value) {
  return Text::to_python(value);
}

PyObject* Flag::to_python(value_type value) {
  return PyBool_FromLong(value ? 1 : 0);
}

}  // namespace korvex::python
