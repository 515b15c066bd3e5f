#pragma once

// The shared machinery of the module's classes: instance layout, borrows, object creation,
// instance-valued kinds, exception-safe entry points and the class-definition helper.
//
// An instance is the object header, a borrow state and one value record that owns all its data:
// no instance ever refers to a Python object, so the classes take no part in cyclic garbage
// collection, and every value that crosses to or from Python is copied.

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/errors.h"
#include "python/pyref.h"
#include "python/python_api.h"
#include "python/value_kinds.h"

namespace korvex::python {

// 0: free; n > 0: n shared borrows in progress; -1: one exclusive borrow in progress.
using BorrowState = std::atomic<std::intptr_t>;

// RuntimeError "Already mutably borrowed" when exclusively borrowed.
bool acquire_shared(BorrowState& state);
void release_shared(BorrowState& state) noexcept;
// RuntimeError "Already borrowed" when borrowed at all.
bool acquire_exclusive(BorrowState& state);
void release_exclusive(BorrowState& state) noexcept;

template <class Record>
struct Instance {
  PyObject header;  // PyObject_HEAD
  BorrowState borrow;
  Record value;
};

template <class Record>
Instance<Record>* instance_of(PyObject* object) {
  return reinterpret_cast<Instance<Record>*>(object);
}

// The class object of each record type (a strong reference kept for the process, set when the
// module creates the class) and its class name.
template <class Record>
struct ClassOf {
  static inline PyTypeObject* type = nullptr;
  static inline const char* name = "";
};

template <class Record>
bool is_instance(PyObject* object) {
  return ClassOf<Record>::type != nullptr && PyObject_TypeCheck(object, ClassOf<Record>::type);
}

// Returns an instance's memory through its class's `tp_free` and drops the instance's reference to
// its class; the record is already destroyed or was never constructed.
void free_instance_memory(PyObject* object) noexcept;

// Object creation: a new instance of `type` holding `value`, with a free borrow state. Null with
// the interpreter's exception (MemoryError) when allocation fails; `value` is then released.
template <class Record>
PyObject* new_instance(PyTypeObject* type, Record value) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* object = alloc(type, 0);
  if (object == nullptr) return nullptr;
  Instance<Record>* instance = instance_of<Record>(object);
  new (&instance->borrow) BorrowState(0);
  try {
    new (&instance->value) Record(std::move(value));
  } catch (...) {
    free_instance_memory(object);
    throw;
  }
  return object;
}

// A new instance of Record's own class.
template <class Record>
PyObject* new_instance(Record value) {
  return new_instance(ClassOf<Record>::type, std::move(value));
}

// A new `list` of exactly `records.size()` new instances, each taking over one record in order.
// On failure the list and the instances already placed are released, and the records not yet
// converted go with `records`.
template <class Record>
PyObject* new_instance_list(std::vector<Record> records) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(records.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < records.size(); ++i) {
    PyObject* item = new_instance(std::move(records[i]));
    if (item == nullptr) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
  }
  return list.release();
}

template <class Record>
void destroy_instance(PyObject* object) noexcept {
  instance_of<Record>(object)->value.~Record();
  instance_of<Record>(object)->borrow.~BorrowState();
  free_instance_memory(object);
}

// Shared borrow of an instance of Record's class for the guard's lifetime. Test with
// `if (!borrow)`: it failed with the RuntimeError set.
template <class Record>
class SharedBorrow {
 public:
  explicit SharedBorrow(PyObject* object) : instance_(instance_of<Record>(object)) {
    if (!acquire_shared(instance_->borrow)) instance_ = nullptr;
  }
  SharedBorrow(SharedBorrow&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)) {}
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() { release(); }

  explicit operator bool() const { return instance_ != nullptr; }
  const Record& operator*() const { return instance_->value; }
  const Record* operator->() const { return &instance_->value; }
  // Ends the borrow before the guard goes out of scope.
  void release() noexcept {
    if (instance_ != nullptr) release_shared(std::exchange(instance_, nullptr)->borrow);
  }

 private:
  Instance<Record>* instance_;
};

// Exclusive borrow of an instance of Record's class for the guard's lifetime.
template <class Record>
class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(PyObject* object) : instance_(instance_of<Record>(object)) {
    if (!acquire_exclusive(instance_->borrow)) instance_ = nullptr;
  }
  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)) {}
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() { release(); }

  explicit operator bool() const { return instance_ != nullptr; }
  Record& operator*() const { return instance_->value; }
  Record* operator->() const { return &instance_->value; }
  void release() noexcept {
    if (instance_ != nullptr) release_exclusive(std::exchange(instance_, nullptr)->borrow);
  }

 private:
  Instance<Record>* instance_;
};

// Instance copy: an instance of Record's class, copied whole under a shared borrow that ends at
// once <-> a new instance holding a copy of the record.
template <class Record>
struct InstanceCopy {
  using value_type = Record;

  static bool from_python(PyObject* object, value_type& out) {
    if (!is_instance<Record>(object)) {
      raise_wrong_type(object, ClassOf<Record>::name);
      return false;
    }
    SharedBorrow<Record> borrow(object);
    if (!borrow) return false;
    out = *borrow;
    return true;
  }

  static PyObject* to_python(const value_type& value) { return new_instance(Record(value)); }
};

// Instance borrow (an argument such as `options`): an instance of Record's class, borrowed
// exclusively and used in place. Empty with the TypeError (prefixed with `name`) or the
// RuntimeError "Already borrowed" set.
template <class Record>
std::optional<ExclusiveBorrow<Record>> borrow_argument(PyObject* object, const char* name) {
  if (!is_instance<Record>(object)) {
    raise_wrong_type(object, ClassOf<Record>::name);
    prefix_argument_name(name);
    return std::nullopt;
  }
  ExclusiveBorrow<Record> borrow(object);
  if (!borrow) return std::nullopt;
  return borrow;
}

// ---- Entry points -------------------------------------------------------------------------
// Every function the interpreter calls goes through Guarded<Fn>::call, so that a C++ exception
// never crosses into the interpreter: std::bad_alloc becomes MemoryError. The unwinding that
// ends a thread passes through (call_at_boundary), so these entry points are not noexcept.

template <class R>
R failure_value() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else {
    return R(-1);
  }
}

template <auto Fn, class Signature = decltype(Fn)>
struct Guarded;

template <auto Fn, class R, class... A>
struct Guarded<Fn, R (*)(A...)> {
  static R call(A... arguments) {
    return call_at_boundary([&]() -> R { return Fn(arguments...); }, failure_value<R>());
  }
};

template <auto Fn, class R, class... A>
struct Guarded<Fn, R (*)(A...) noexcept> {
  static R call(A... arguments) noexcept { return Fn(arguments...); }
};

// Method-table signatures of the two calling conventions.
using VarargsFunction = PyObject* (*)(PyObject* self, PyObject* args, PyObject* kwargs);
using NoargsFunction = PyObject* (*)(PyObject* self);

template <auto Fn>
PyObject* noargs_entry(PyObject* self, PyObject* /*unused*/) {
  return Guarded<Fn>::call(self);
}

template <class F>
PyCFunction as_cfunction(F function) {
  // The interpreter calls it back with the signature its flags announce.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// One built-in function or method: its flags, text signature and docstring. The interpreter
// reads the signature from the doc "name(signature)\n--\n\ndocstring".
struct FunctionDefinition {
  const char* name;
  PyCFunction function;
  int flags;
  const char* signature;
  const char* doc;
};

// Fn: PyObject* (PyObject* self, PyObject* args, PyObject* kwargs); arguments matched by an
// `Arguments` description.
template <auto Fn>
FunctionDefinition with_arguments(const char* name, const char* signature, const char* doc) {
  static_assert(std::is_convertible_v<decltype(Fn), VarargsFunction>);
  return {name, as_cfunction(&Guarded<Fn>::call), METH_VARARGS | METH_KEYWORDS, signature, doc};
}

// Fn: PyObject* (PyObject* self); the interpreter refuses any argument itself.
template <auto Fn>
FunctionDefinition without_arguments(const char* name, const char* signature, const char* doc) {
  static_assert(std::is_convertible_v<decltype(Fn), NoargsFunction>);
  return {name, as_cfunction(&noargs_entry<Fn>), METH_NOARGS, signature, doc};
}

// "name(signature)\n--\n\ndoc"
std::string signature_doc(const char* name, const char* signature, const char* doc);

// ---- Attributes ---------------------------------------------------------------------------

// AttributeError "can't delete attribute".
void raise_cannot_delete();

// Getter and setter of a field converted by Kind. The setter converts the whole new value first
// (a TypeError names the attribute) and only then borrows the instance exclusively to store it.
template <class Record, class Kind, auto Member>
struct FieldAccess {
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(std::declval<Record&>().*Member)>,
                               typename Kind::value_type>,
                "the field's type must be the kind's value type");

  static PyObject* get(PyObject* self, void* /*closure*/) {
    SharedBorrow<Record> borrow(self);
    if (!borrow) return nullptr;
    return Kind::to_python((*borrow).*Member);
  }

  static int set(PyObject* self, PyObject* value, void* closure) {
    if (value == nullptr) {
      raise_cannot_delete();
      return -1;
    }
    typename Kind::value_type converted{};
    if (!convert_named<Kind>(value, static_cast<const char*>(closure), converted)) return -1;
    ExclusiveBorrow<Record> borrow(self);
    if (!borrow) return -1;
    (*borrow).*Member = std::move(converted);
    return 0;
  }
};

// Hand-written attributes: Getter is PyObject* (PyObject* self), Setter is
// int (PyObject* self, PyObject* value) and never sees a deletion.
template <auto Getter>
PyObject* custom_get(PyObject* self, void* /*closure*/) {
  return Guarded<Getter>::call(self);
}

template <auto Setter>
int custom_set(PyObject* self, PyObject* value, void* /*closure*/) {
  if (value == nullptr) {
    raise_cannot_delete();
    return -1;
  }
  return Guarded<Setter>::call(self, value);
}

// ---- Classes ------------------------------------------------------------------------------

// Everything needed to create one class object: heap type "korvex.{name}", base `object`, flags
// Py_TPFLAGS_DEFAULT only (not subclassable, not garbage-collected), no instance dictionary and
// no weak references.
class ClassDefinition {
 public:
  // `doc` null: no docstring at all; "": an empty docstring.
  ClassDefinition(const char* name, const char* doc, int basic_size, destructor dealloc,
                  PyTypeObject** type_slot);

  const char* name() const { return name_; }

  // The class object, created on the first call and kept for the process (so a failed module
  // initialisation reuses it). Borrowed; null with the interpreter's exception.
  PyTypeObject* class_object();

  // Appends a method to the method table; only before the class object exists.
  void add_method(const FunctionDefinition& method);

 protected:
  void set_constructor(newfunc function, const char* signature);
  void set_slot(int slot, void* function);
  void add_attribute(const char* name, getter get, setter set, const char* doc);

 private:
  std::string type_doc() const;

  const char* name_;
  const char* doc_;
  int basic_size_;
  const char* constructor_signature_ = nullptr;
  std::vector<PyType_Slot> slots_;
  std::vector<PyGetSetDef> attributes_;
  std::vector<FunctionDefinition> method_definitions_;
  PyTypeObject** type_slot_;

  // What the class object points into, kept for the process.
  std::deque<std::string> texts_;
  std::vector<PyGetSetDef> attribute_table_;
  std::vector<PyMethodDef> method_table_;
};

// TypeError "No constructor defined for {}" with the class's `__name__`.
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// Builds the definition of the class holding Record, e.g.
//   ClassBuilder<PyTrialStep>("TrialStep", "One step ...")
//       .constructor<&trial_step_new>("(step, model, cost_usd, ...)")
//       .repr<&trial_step_repr>()
//       .attribute<Text, &PyTrialStep::step>("step", "Name of the step (str).")
//       .method<&add_trial>("add_trial", "($self, trial)", "Adds a copy of `trial`. ...")
// and hand it to `register_class`. Every attribute and method takes a docstring: what it is, its
// unit (USD, milliseconds, a rate from 0 to 1) and what it raises. The type stubs
// (src/python/korvex/__init__.pyi) repeat each docstring, and a test keeps the two equal.
template <class Record>
class ClassBuilder : public ClassDefinition {
 public:
  ClassBuilder(const char* name, const char* doc)
      : ClassDefinition(name, doc, static_cast<int>(sizeof(Instance<Record>)),
                        &destroy_instance<Record>, &ClassOf<Record>::type) {
    ClassOf<Record>::name = name;
  }

  // Fn: PyObject* (PyTypeObject* type, PyObject* args, PyObject* kwargs); it creates the
  // instance with new_instance(type, value). Without a constructor the class refuses calls.
  template <auto Fn>
  ClassBuilder& constructor(const char* signature) {
    set_constructor(&Guarded<Fn>::call, signature);
    return *this;
  }

  // Fn: PyObject* (PyObject* self)
  template <auto Fn>
  ClassBuilder& repr() {
    set_slot(Py_tp_repr, reinterpret_cast<void*>(&Guarded<Fn>::call));
    return *this;
  }

  // Fn: PyObject* (PyObject* self, PyObject* other, int op)
  template <auto Fn>
  ClassBuilder& richcompare() {
    set_slot(Py_tp_richcompare, reinterpret_cast<void*>(&Guarded<Fn>::call));
    return *this;
  }

  template <class Kind, auto Member>
  ClassBuilder& attribute(const char* name, const char* doc) {
    using Access = FieldAccess<Record, Kind, Member>;
    add_attribute(name, &Guarded<&Access::get>::call, &Guarded<&Access::set>::call, doc);
    return *this;
  }

  template <class Kind, auto Member>
  ClassBuilder& read_only(const char* name, const char* doc) {
    using Access = FieldAccess<Record, Kind, Member>;
    add_attribute(name, &Guarded<&Access::get>::call, nullptr, doc);
    return *this;
  }

  template <auto Getter, auto Setter>
  ClassBuilder& custom_attribute(const char* name, const char* doc) {
    add_attribute(name, &custom_get<Getter>, &custom_set<Setter>, doc);
    return *this;
  }

  template <auto Getter>
  ClassBuilder& custom_read_only(const char* name, const char* doc) {
    add_attribute(name, &custom_get<Getter>, nullptr, doc);
    return *this;
  }

  // Fn: PyObject* (PyObject* self, PyObject* args, PyObject* kwargs)
  template <auto Fn>
  ClassBuilder& method(const char* name, const char* signature, const char* doc) {
    add_method(with_arguments<Fn>(name, signature, doc));
    return *this;
  }

  // Fn: PyObject* (PyObject* self)
  template <auto Fn>
  ClassBuilder& method_without_arguments(const char* name, const char* signature, const char* doc) {
    add_method(without_arguments<Fn>(name, signature, doc));
    return *this;
  }
};

}  // namespace korvex::python
