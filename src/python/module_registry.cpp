#include "python/module_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "python/korvex_warning.h"
#include "python/pyref.h"

namespace korvex::python {

namespace {

// The classes that the module holds, in registration order. A class's source file registers it
// and adds its row here, at the place its name has in the full order; `__all__` lists the classes
// in this order too, except that kLeadingClass comes first.
constexpr std::string_view kClassOrder[] = {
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
constexpr std::string_view kLeadingClass = "ParetoOptimizer";
// The warning category, listed after the classes.
constexpr std::string_view kWarningClass = "KorvexWarning";

// A module function and its rank among the module functions in `__all__`, which lists them in an
// order of its own: compare_paired 0, compute_step_analysis 1, calculate_inference_cost_usd 2,
// load_pricing_catalog 3, reprice_trials 4, shannon_entropy_bits 5, prune_suite 6,
// parse_eval_data 7, load_trials 8, run_cli 9, main 10.
struct FunctionRow {
  std::string_view name;
  int all_rank;
};

// The module functions that the module holds, in registration order; rows are added as for the
// classes.
constexpr FunctionRow kFunctionOrder[] = {
    {"calculate_inference_cost_usd", 2},
    {"load_pricing_catalog", 3},
    {"reprice_trials", 4},
    {"parse_eval_data", 7},
    {"load_trials", 8},
    {"compare_paired", 0},
    {"compute_step_analysis", 1},
    {"shannon_entropy_bits", 5},
    {"prune_suite", 6},
    {"run_cli", 9},
    {"main", 10},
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

bool class_listed(std::string_view name) {
  return std::find(std::begin(kClassOrder), std::end(kClassOrder), name) != std::end(kClassOrder);
}

bool function_listed(std::string_view name) {
  return std::any_of(std::begin(kFunctionOrder), std::end(kFunctionOrder),
                     [&](const FunctionRow& row) { return row.name == name; });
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
    if (definition == nullptr) {
      registration_fault("class in the module's table never registered", std::string(name).c_str());
    }
    PyTypeObject* type = definition->class_object();
    if (type == nullptr) return false;
    if (PyObject_SetAttrString(module, definition->name(), reinterpret_cast<PyObject*>(type)) < 0) {
      return false;
    }
  }
  return true;
}

bool add_warning_class(PyObject* module) {
  PyObject* category = korvex_warning_class();
  return category != nullptr &&
         PyObject_SetAttrString(module, std::string(kWarningClass).c_str(), category) == 0;
}

bool add_functions(PyObject* module) {
  PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (const FunctionRow& row : kFunctionOrder) {
    RegisteredFunction* function = find_function(row.name);
    if (function == nullptr) {
      registration_fault("function in the module's table never registered",
                         std::string(row.name).c_str());
    }
    PyRef object(PyCFunction_NewEx(&function->method, module, module_name.get()));
    if (!object) return false;
    PyRef object_name(PyObject_GetAttrString(object.get(), "__name__"));
    if (!object_name || PyObject_SetAttr(module, object_name.get(), object.get()) < 0) return false;
  }
  return true;
}

// `__all__`: the leading class, the other classes, the functions by rank, then `__version__`.
std::vector<std::string_view> all_names() {
  std::vector<std::string_view> names;
  if (class_listed(kLeadingClass)) names.push_back(kLeadingClass);
  for (std::string_view name : kClassOrder) {
    if (name != kLeadingClass) names.push_back(name);
  }
  names.push_back(kWarningClass);
  std::vector<FunctionRow> functions(std::begin(kFunctionOrder), std::end(kFunctionOrder));
  std::sort(functions.begin(), functions.end(),
            [](const FunctionRow& a, const FunctionRow& b) { return a.all_rank < b.all_rank; });
  for (const FunctionRow& row : functions) names.push_back(row.name);
  names.push_back("__version__");
  return names;
}

bool set_all(PyObject* module) {
  PyRef names(PyList_New(0));
  if (!names) return false;
  for (std::string_view name : all_names()) {
    PyRef text(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!text || PyList_Append(names.get(), text.get()) < 0) return false;
  }
  return PyObject_SetAttrString(module, "__all__", names.get()) == 0;
}

}  // namespace

bool register_class(const ClassDefinition& definition) {
  if (!class_listed(definition.name())) {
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
  if (!class_listed(class_name)) {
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
  if (!function_listed(definition.name)) {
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
  return add_classes(module) && add_warning_class(module) && add_functions(module) &&
         set_all(module);
}

}  // namespace korvex::python
