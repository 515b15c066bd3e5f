/*
 * Sets the Python exceptions the module raises: wrong-type errors, plain messages, the
 * argument-name prefix on conversion errors, and the mapping of a C++ exception that escapes to
 * Python. Each reports failure by leaving a Python exception pending rather than by returning a
 * status. type_qualname reads the type name through utf8_of and falls back to fixed text.
 */
#include "python/errors.h"

#include <exception>
#include <new>

#include "python/pyref.h"

namespace korvex::python {

std::string type_qualname(PyObject* object) {
  // PyRef owns the new reference from the attribute lookup and drops it on return.
  PyRef name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  std::string text;
  if (name && PyUnicode_Check(name.get()) && utf8_of(name.get(), text)) return text;
  // Clears any error from the lookup or the encoding, so the fallback text returns with no
  // exception pending.
  PyErr_Clear();
  return "<failed to extract type name>";
}

void raise_wrong_type(PyObject* object, std::string_view expected) {
  const std::string actual = type_qualname(object);
  const std::string wanted(expected);
  PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", actual.c_str(),
               wanted.c_str());
}

void raise_message(PyObject* type, std::string_view message) {
  // "replace" turns invalid UTF-8 bytes into U+FFFD instead of failing; if decoding still fails,
  // its own exception stays set instead of the requested one.
  PyRef text(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return;
  PyErr_SetObject(type, text.get());
}

void raise_str_as_list() {
  PyErr_SetString(PyExc_TypeError,
                  "'str' object cannot be converted to a list: pass a list or tuple instead");
}

void prefix_argument_name(const char* name, bool value_errors_too) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  // Normalising makes value an exception instance, so its exact type can be compared below.
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef old_type(type);
  PyRef old_value(value);
  PyRef old_traceback(traceback);
  const auto restore_old = [&] {
    PyErr_Restore(old_type.release(), old_value.release(), old_traceback.release());
  };
  PyObject* const type_of_old =
      old_value.get() == nullptr ? nullptr : reinterpret_cast<PyObject*>(Py_TYPE(old_value.get()));
  // Exact type identity, so subclasses such as UnicodeDecodeError keep their own message.
  const bool prefixed =
      type_of_old == PyExc_TypeError || (value_errors_too && type_of_old == PyExc_ValueError);
  if (!prefixed) {
    restore_old();
    return;
  }
  PyRef text(PyObject_Str(old_value.get()));
  if (!text) {
    PyErr_Clear();
    restore_old();
    return;
  }
  PyRef message(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  // If building the message or the replacement fails, that new error is pending and the old
  // exception is dropped by the PyRefs.
  if (!message) return;
  PyRef replacement(PyObject_CallFunctionObjArgs(type_of_old, message.get(), nullptr));
  if (!replacement) return;
  // PyException_GetCause returns a new reference, which PyException_SetCause takes over.
  if (PyObject* cause = PyException_GetCause(old_value.get())) {
    PyException_SetCause(replacement.get(), cause);  // steals the new reference
  }
  if (old_traceback) PyException_SetTraceback(replacement.get(), old_traceback.get());
  // PyErr_Restore steals a reference to the type, hence the increment on this borrowed pointer.
  Py_INCREF(type_of_old);
  PyErr_Restore(type_of_old, replacement.release(), old_traceback.release());
}

void raise_from_current_exception() noexcept {
  try {
    // Rethrows the exception being handled in order to classify it; outside a catch block there is
    // none to rethrow.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_Format(PyExc_SystemError, "korvex internal error: %s", error.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "korvex internal error");
  }
}

bool utf8_of(PyObject* text, std::string& out) {
  // Fails with UnicodeEncodeError pending when the text holds a lone surrogate.
  PyRef bytes(PyUnicode_AsUTF8String(text));
  if (!bytes) return false;
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

}  // namespace korvex::python
