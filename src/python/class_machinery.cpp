/*
 * Implements the borrow counter that guards instance records, instance deallocation, docstring
 * assembly, and the class-definition helper. A ClassDefinition collects slots, attributes and
 * methods, then class_object builds null-terminated tables and a PyType_Spec once and caches the
 * type through type_slot_. Every string and table the type points into lives in the definition's
 * own members.
 */
#include "python/class_machinery.h"

namespace korvex::python {

bool acquire_shared(BorrowState& state) {
  std::intptr_t current = state.load();
  while (true) {
    if (current == -1) {
      PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
      return false;
    }
    // A failed exchange, even a spurious one, reloads `current`, so the loop retries with the
    // fresh value and rechecks for -1; for example, 2 becomes 3.
    if (state.compare_exchange_weak(current, current + 1)) return true;
  }
}

void release_shared(BorrowState& state) noexcept {
  state.fetch_sub(1);
}

bool acquire_exclusive(BorrowState& state) {
  std::intptr_t expected = 0;
  // This succeeds only from 0: any shared count, or -1, changes `expected` and fails.
  if (state.compare_exchange_strong(expected, -1)) return true;
  PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
  return false;
}

void release_exclusive(BorrowState& state) noexcept {
  // While the state is -1 the exclusive holder is the only user, so storing 0 is enough.
  state.store(0);
}

void free_instance_memory(PyObject* object) noexcept {
  PyTypeObject* type = Py_TYPE(object);
  auto free_function = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_function(object);
  // Instances of heap types hold a reference to their class.
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

std::string signature_doc(const char* name, const char* signature, const char* doc) {
  // For example, "f", "(x)" and "Adds." give "f(x)\n--\n\nAdds.", the layout from which the
  // interpreter reads the text signature.
  return std::string(name) + signature + "\n--\n\n" + doc;
}

void raise_cannot_delete() {
  PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
}

PyObject* refuse_construction(PyTypeObject* type, PyObject* /*args*/,
                              PyObject* /*kwargs*/) noexcept {
  PyRef name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
  if (name && PyUnicode_Check(name.get())) {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
  } else {
    // This drops any error from the __name__ lookup, so only the TypeError remains.
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, "No constructor defined for <unknown>");
  }
  return nullptr;
}

ClassDefinition::ClassDefinition(const char* name, const char* doc, int basic_size,
                                 destructor dealloc, PyTypeObject** type_slot)
    : name_(name), doc_(doc), basic_size_(basic_size), type_slot_(type_slot) {
  set_slot(Py_tp_dealloc, reinterpret_cast<void*>(dealloc));
  // Each class refuses construction until set_constructor overwrites this slot.
  set_slot(Py_tp_new, reinterpret_cast<void*>(&refuse_construction));
}

void ClassDefinition::set_constructor(newfunc function, const char* signature) {
  set_slot(Py_tp_new, reinterpret_cast<void*>(function));
  constructor_signature_ = signature;
}

void ClassDefinition::set_slot(int slot, void* function) {
  // Overwriting an existing entry keeps one entry per slot id, so the last setter wins.
  for (PyType_Slot& existing : slots_) {
    if (existing.slot == slot) {
      existing.pfunc = function;
      return;
    }
  }
  slots_.push_back({slot, function});
}

void ClassDefinition::add_attribute(const char* name, getter get, setter set, const char* doc) {
  // The setter finds the attribute's name in its closure, for "argument '{}': " messages.
  attributes_.push_back({name, get, set, doc, const_cast<char*>(name)});
}

void ClassDefinition::add_method(const FunctionDefinition& method) {
  method_definitions_.push_back(method);
}

std::string ClassDefinition::type_doc() const {
  if (constructor_signature_ != nullptr) {
    return signature_doc(name_, constructor_signature_, doc_ == nullptr ? "" : doc_);
  }
  return doc_ == nullptr ? std::string() : std::string(doc_);
}

PyTypeObject* ClassDefinition::class_object() {
  // A cached type is returned as is, so definitions added afterwards have no effect.
  if (*type_slot_ != nullptr) return *type_slot_;

  // texts_ is a deque, so emplace_back never moves the earlier strings whose c_str pointers the
  // slots already hold.
  const std::string& type_name = texts_.emplace_back(std::string("korvex.") + name_);
  std::vector<PyType_Slot> slots = slots_;
  const std::string& doc = texts_.emplace_back(type_doc());
  if (!doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});

  attribute_table_ = attributes_;
  if (!attribute_table_.empty()) {
    attribute_table_.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    slots.push_back({Py_tp_getset, attribute_table_.data()});
  }
  method_table_.clear();
  for (const FunctionDefinition& method : method_definitions_) {
    const std::string& method_doc =
        texts_.emplace_back(signature_doc(method.name, method.signature, method.doc));
    method_table_.push_back({method.name, method.function, method.flags, method_doc.c_str()});
  }
  if (!method_table_.empty()) {
    method_table_.push_back({nullptr, nullptr, 0, nullptr});
    slots.push_back({Py_tp_methods, method_table_.data()});
  }
  slots.push_back({0, nullptr});

  // The type points into texts_, attribute_table_ and method_table_, which must stay unchanged
  // afterwards.
  PyType_Spec spec{type_name.c_str(), basic_size_, 0, Py_TPFLAGS_DEFAULT, slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  // The slot stays null here, so a later call builds the type again.
  if (type == nullptr) return nullptr;
  *type_slot_ = reinterpret_cast<PyTypeObject*>(type);
  return *type_slot_;
}

}  // namespace korvex::python
