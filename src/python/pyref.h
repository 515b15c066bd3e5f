#pragma once

#include <utility>

#include "python/python_api.h"

namespace korvex::python {

// Owning strong reference to a Python object: releases it when it goes out of scope.
class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over a new reference (may be null, e.g. after a failed call).
  explicit PyRef(PyObject* owned) noexcept : object_(owned) {}
  PyRef(const PyRef& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~PyRef() { Py_XDECREF(object_); }

  // Adds a reference to a borrowed object.
  static PyRef borrowed(PyObject* object) noexcept {
    Py_XINCREF(object);
    return PyRef(object);
  }

  PyObject* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Hands the reference to the caller (a function returning a new reference).
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace korvex::python
