#include "python/module_registry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "python/pyref.h"

namespace korvex::python {

namespace {

// The classes in registration order.
constexpr std::array<std::string_view, 21> kClassOrder = {
    "EvalTrial",
    "TrialStep",
    "ModelMetrics",
    "Recommendation",
    "ParetoAnalysisOptions",
    "ParetoResult",
    "ParetoOptimizer",
    "StepModelMetrics",
    "StepFrontierAnalysis",
    "CompoundRoutingRecommendation",
    "StepAnalysisResult",
    "TokenUsage",
    "ModelPricingDefinition",
    "ModelRate",
    "Interval",
    "ArmSummary",
    "PairedComparisonResult",
    "EarlyStopDecision",
    "EarlyStopMonitor",
    "TaskSignalMetrics",
    "PruneSuiteResult",
};

// The module functions in registration order.
constexpr std::array<std::string_view, 11> kFunctionOrder = {
    "calculate_inference_cost_usd",
    "load_pricing_catalog",
    "reprice_trials",
    "parse_eval_data",
    "load_trials",
    "compare_paired",
    "compute_step_analysis",
    "shannon_entropy_bits",
    "prune_suite",
    "run_cli",
    "main",
};

// `__all__`: ParetoOptimizer leads the classes, the functions follow in their own order.
constexpr std::array<std::string_view, 33> kAllOrder = {
    "ParetoOptimizer",
    "EvalTrial",
    "TrialStep",
    "ModelMetrics",
    "Recommendation",
    "ParetoAnalysisOptions",
    "ParetoResult",
    "StepModelMetrics",
    "StepFrontierAnalysis",
    "CompoundRoutingRecommendation",
    "StepAnalysisResult",
    "TokenUsage",
    "ModelPricingDefinition",
    "ModelRate",
    "Interval",
    "ArmSummary",
    "PairedComparisonResult",
    "EarlyStopDecision",
    "EarlyStopMonitor",
    "TaskSignalMetrics",
    "PruneSuiteResult",
    "compare_paired",
    "compute_step_analysis",
    "calculate_inference_cost_usd",
    "load_pricing_catalog",
    "reprice_trials",
    "shannon_entropy_bits",
    "prune_suite",
    "parse_eval_data",
    "load_trials",
    "run_cli",
    "main",
    "__version__",
};

struct RegisteredFunction {
  FunctionDefinition definition;
  std::string doc;
  PyMethodDef method;
};

struct PendingMethod {
  std::string class_name;
  FunctionDefinition method;
};

// Definitions live for the process: class objects and built-in functions point into them.
// Deques, so that registering never moves an earlier entry.
struct Registry {
  std::deque<ClassDefinition> classes;
  std::deque<RegisteredFunction> functions;
  // Methods registered before their class, added when it arrives.
  std::vector<PendingMethod> pending_methods;
};

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

[[noreturn]] void registration_fault(const char* what, const char* name) {
  std::fprintf(stderr, "korvex: %s: %s\n", what, name);
  std::abort();
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

ClassDefinition* find_class(std::string_view name) {
  for (ClassDefinition& definition : registry().classes) {
    if (definition.name() == name) return &definition;
  }
  return nullptr;
}

RegisteredFunction* find_function(std::string_view name) {
  for (RegisteredFunction& function : registry().functions) {
    if (function.definition.name == name) return &function;
  }
  return nullptr;
}

bool add_classes(PyObject* module) {
  for (std::string_view name : kClassOrder) {
    ClassDefinition* definition = find_class(name);
    if (definition == nullptr) continue;
    PyTypeObject* type = definition->class_object();
    if (type == nullptr) return false;
    if (PyObject_SetAttrString(module, definition->name(), reinterpret_cast<PyObject*>(type)) < 0) {
      return false;
    }
  }
  return true;
}

bool add_functions(PyObject* module) {
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (std::string_view name : kFunctionOrder) {
    RegisteredFunction* function = find_function(name);
    if (function == nullptr) continue;
    PyRef object(PyCFunction_NewEx(&function->method, module, module_name.get()));
    if (!object) return false;
    PyRef object_name(PyObject_GetAttrString(object.get(), "__name__"));
    if (!object_name || PyObject_SetAttr(module, object_name.get(), object.get()) < 0) return false;
  }
  return true;
}

bool set_all(PyObject* module) {
  PyRef names(PyList_New(0));
  if (!names) return false;
  for (std::string_view name : kAllOrder) {
    const bool present =
        name == "__version__" || find_class(name) != nullptr || find_function(name) != nullptr;
    if (!present) continue;
    PyRef text(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!text || PyList_Append(names.get(), text.get()) < 0) return false;
  }
  return PyObject_SetAttrString(module, "__all__", names.get()) == 0;
}

}  // namespace

bool register_class(const ClassDefinition& definition) {
  if (!listed(kClassOrder, definition.name())) {
    registration_fault("class not in the module's table", definition.name());
  }
  if (find_class(definition.name()) != nullptr) {
    registration_fault("class registered twice", definition.name());
  }
  ClassDefinition& added = registry().classes.emplace_back(definition);
  std::vector<PendingMethod>& pending = registry().pending_methods;
  for (const PendingMethod& entry : pending) {
    if (entry.class_name == added.name()) added.add_method(entry.method);
  }
  std::erase_if(pending,
                [&](const PendingMethod& entry) { return entry.class_name == added.name(); });
  return true;
}

bool register_method(const char* class_name, const FunctionDefinition& method) {
  if (!listed(kClassOrder, class_name)) {
    registration_fault("method of a class not in the module's table", method.name);
  }
  if (ClassDefinition* definition = find_class(class_name)) {
    definition->add_method(method);
  } else {
    registry().pending_methods.push_back({class_name, method});
  }
  return true;
}

bool register_function(const FunctionDefinition& definition) {
  if (!listed(kFunctionOrder, definition.name)) {
    registration_fault("function not in the module's table", definition.name);
  }
  if (find_function(definition.name) != nullptr) {
    registration_fault("function registered twice", definition.name);
  }
  RegisteredFunction& entry = registry().functions.emplace_back();
  entry.definition = definition;
  entry.doc = signature_doc(definition.name, definition.signature, definition.doc);
  entry.method = {definition.name, definition.function, definition.flags, entry.doc.c_str()};
  return true;
}

bool add_registered_members(PyObject* module) {
  return add_classes(module) && add_functions(module) && set_all(module);
}

}  // namespace korvex::python
