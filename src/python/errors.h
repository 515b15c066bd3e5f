#pragma once

#include <cxxabi.h>

#include <string>
#include <string_view>

#include "python/python_api.h"

namespace korvex::python {

// The `__qualname__` of an object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* object);

// TypeError "'{}' object cannot be converted to '{}'": the object's type, then the kind the
// caller expected (a class name, "Sequence", or the Python type of a plain value).
void raise_wrong_type(PyObject* object, std::string_view expected);

// Raises `type` (ValueError, FileNotFoundError, ...) with a UTF-8 message taken as it is (no
// format directives, embedded NULs kept).
void raise_message(PyObject* type, std::string_view message);

// TypeError for a `str` given where a list is expected: a text is never split into items.
void raise_str_as_list();

// Replaces a pending exception whose type is exactly TypeError (with `value_errors_too` also
// exactly ValueError) by one of the same type "argument '{name}': {text of the old one}", keeping
// the old `__cause__` and traceback. Any other pending exception (subclasses included) is left
// as it is.
void prefix_argument_name(const char* name, bool value_errors_too = false);

// Sets the Python exception for a C++ exception that reached a boundary to Python:
// std::bad_alloc becomes MemoryError, anything else SystemError. Call inside a catch block.
void raise_from_current_exception() noexcept;

// The boundary between the interpreter and the module: returns `body()`, or `failure` with the
// Python exception set (raise_from_current_exception) when a C++ exception escapes it.
//
// The unwinding that ends a thread (pthread_exit, pthread_cancel) passes through untouched and
// must not be stopped: catching it without throwing it on aborts the whole process ("FATAL:
// exception not rethrown"). The interpreter ends a daemon thread that way when the thread takes
// the interpreter lock back while the interpreter is being finalised (CPython up to 3.13), for
// instance when a command run by `run_cli` ends after the main thread has returned. Every frame
// between the interpreter and the place the lock is taken back must therefore let it through,
// so a function that calls this is never noexcept.
template <class R, class Body>
R call_at_boundary(Body&& body, R failure) {
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    raise_from_current_exception();
    return failure;
  }
}

// The UTF-8 bytes of a `str` (subclasses included); false with UnicodeEncodeError set when it
// holds a lone surrogate. The caller has checked that `text` is a `str`.
bool utf8_of(PyObject* text, std::string& out);

}  // namespace korvex::python
