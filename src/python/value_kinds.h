#pragma once

// Value kinds: how a Python value becomes a record field or argument, and how a field becomes a
// new Python object. Each kind is a struct with
//   using value_type = ...;                                   the record-side type
//   static bool from_python(PyObject*, value_type& out);      false with a Python exception set
//   static PyObject* to_python(const value_type&);            a new reference, or null
// `from_python` writes `out` only on success. Errors are the plain ones; the argument or attribute
// name is added by the caller (`prefix_argument_name`).

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/errors.h"
#include "python/pyref.h"
#include "python/python_api.h"
#include "records/checked_values.h"
#include "records/number_text.h"

namespace korvex::python {

// `str` (subclasses included) <-> UTF-8 text.
struct Text {
  using value_type = std::string;
  static bool from_python(PyObject* object, value_type& out);
  static PyObject* to_python(const value_type& value);
};

// An integer (through `__index__` for other objects) <-> signed 64-bit integer.
struct Count {
  using value_type = std::int64_t;
  static bool from_python(PyObject* object, value_type& out);
  static PyObject* to_python(value_type value);
};

// An integer (through `__index__`) <-> unsigned 64-bit integer; negative values overflow.
struct UnsignedCount {
  using value_type = std::uint64_t;
  static bool from_python(PyObject* object, value_type& out);
  static PyObject* to_python(value_type value);
};

// Whatever `PyFloat_AsDouble` accepts <-> double; every double is kept as it is.
struct Number {
  using value_type = double;
  static bool from_python(PyObject* object, value_type& out);
  static PyObject* to_python(value_type value);
};

// `True` / `False` exactly, or a NumPy boolean scalar (recognised by its type's module and name,
// so NumPy is needed neither at build nor at run time) <-> bool. Integers are refused.
struct Flag {
  using value_type = bool;
  static bool from_python(PyObject* object, value_type& out);
  static PyObject* to_python(value_type value);
};

// Kinds whose values are range-checked raise ValueError for a value out of range; the caller
// names the argument in it as in a TypeError.
template <class Kind>
concept RangeChecked = Kind::range_checked;

// A number read as one of the value types that the command line reads too (a Rate, a
// Probability, an Amount, any finite number): the same range, refused with the same words as
// ValueError, the value shown in JavaScript layout ("\"85\" is more than 1; write 0.85 for 85%").
template <class Value>
struct CheckedNumber {
  using value_type = double;
  static constexpr bool range_checked = true;

  static bool from_python(PyObject* object, value_type& out) {
    double value = 0;
    if (!Number::from_python(object, value)) return false;
    auto checked = Value::of(value, number_to_text(value));
    if (!checked) {
      raise_message(PyExc_ValueError, checked.error());
      return false;
    }
    out = value;
    return true;
  }

  static PyObject* to_python(value_type value) { return Number::to_python(value); }
};

// Any finite value, as the command line reads a plain number option (`--cost-margin`).
struct FiniteValue {
  static std::expected<double, std::string> of(double value, std::string_view shown) {
    return finite_number(value, shown, kDecimalNumberForm);
  }
};

// A finite number: NaN and the infinities raise ValueError in the command line's words
// ("\"Infinity\" is out of range; write a decimal number such as 1.5").
using FiniteNumber = CheckedNumber<FiniteValue>;
// The cost of a trial or a step in USD: any finite number (a refund may be negative).
struct CostValue {
  static std::expected<double, std::string> of(double value, std::string_view shown) {
    return finite_number(value, shown, "write a cost in USD such as 0.0025");
  }
};

// A finite cost: NaN and the infinities raise ValueError ("\"NaN\" is not a number; write a cost
// in USD such as 0.0025"), since a cost with no sound meaning would carry into every figure.
using CostNumber = CheckedNumber<CostValue>;
using RateNumber = CheckedNumber<Rate>;
using ProbabilityNumber = CheckedNumber<Probability>;
using AmountNumber = CheckedNumber<Amount>;

// A calendar date as the command line reads it (Date: YYYY-MM-DD, optionally with a time), given
// as a `str` or a `datetime.date` (a `datetime.datetime` with its time) <-> its text. Another
// text raises ValueError with the command line's words.
struct DateText {
  using value_type = std::string;
  static constexpr bool range_checked = true;

  static bool from_python(PyObject* object, value_type& out);
  static PyObject* to_python(const value_type& value);
};

// `None` means absent; anything else is converted as Kind. (An omitted argument is absent too:
// the argument reader leaves the preset value alone.)
template <class Kind>
struct Optional {
  using value_type = std::optional<typename Kind::value_type>;
  static constexpr bool range_checked = RangeChecked<Kind>;

  static bool from_python(PyObject* object, value_type& out) {
    if (object == Py_None) {
      out.reset();
      return true;
    }
    typename Kind::value_type value{};
    if (!Kind::from_python(object, value)) return false;
    out = std::move(value);
    return true;
  }

  static PyObject* to_python(const value_type& value) {
    if (!value) Py_RETURN_NONE;
    return Kind::to_python(*value);
  }
};

namespace detail {
// Room reserved up front from a sequence's reported length: only a hint, so a huge or failing
// `__len__` can neither fail the conversion nor reserve absurd amounts of memory.
std::size_t capacity_hint(PyObject* sequence);
}  // namespace detail

// A sequence other than a `str` (a list, a tuple, ...; not a set, dict, generator or iterator),
// items read by iteration and each converted as Kind <-> list. The first failing item ends the
// conversion and nothing of it is kept.
template <class Kind>
struct SequenceOf {
  using value_type = std::vector<typename Kind::value_type>;

  static bool from_python(PyObject* object, value_type& out) {
    if (PyUnicode_Check(object)) {
      raise_str_as_list();
      return false;
    }
    if (!PySequence_Check(object)) {
      raise_wrong_type(object, "Sequence");
      return false;
    }
    value_type items;
    items.reserve(detail::capacity_hint(object));
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) return false;
    while (PyRef item{PyIter_Next(iterator.get())}) {
      // Converted in place: a trial copied into a temporary and moved costs a third more.
      if (!Kind::from_python(item.get(), items.emplace_back())) return false;
    }
    if (PyErr_Occurred()) return false;
    out = std::move(items);
    return true;
  }

  static PyObject* to_python(const value_type& values) {
    PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
      PyObject* item = Kind::to_python(values[i]);
      if (item == nullptr) return nullptr;
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
    }
    return list.release();
  }
};

using TextList = SequenceOf<Text>;

// Converts `object` as Kind into `out`; a TypeError, and the ValueError of a range-checked
// kind, gets "argument '{name}': " before it.
template <class Kind>
bool convert_named(PyObject* object, const char* name, typename Kind::value_type& out) {
  if (Kind::from_python(object, out)) return true;
  prefix_argument_name(name, RangeChecked<Kind>);
  return false;
}

}  // namespace korvex::python
