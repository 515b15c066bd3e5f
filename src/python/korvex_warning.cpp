/*
 * Creates the Python warning class under which the readers report data they replaced with a
 * default, and issues batches of message texts through it. The class is made on first use and then
 * kept for the process. issue_warnings stops at the first warning that a filter turns into an
 * exception and leaves that exception set.
 */
#include "python/korvex_warning.h"

namespace korvex::python {

namespace {

constexpr const char* kWarningDoc =
    "Issued by `load_trials` and `parse_eval_data` where a reader takes a default for data it\n"
    "could not find or read (no cost column, a passed value it does not recognise, a cost that\n"
    "is not a number, ...) or reads a file once that the paths name twice. The trials are\n"
    "returned all the same; the command line prints the same texts on standard error.\n"
    "A subclass of UserWarning: `warnings.simplefilter(\"ignore\", korvex.KorvexWarning)`\n"
    "silences them, \"error\" turns them into exceptions.";

}  // namespace

PyObject* korvex_warning_class() {
  // Kept for the process, as the module's classes are.
  static PyObject* made = nullptr;
  // A failed creation leaves `made` null, so the next call tries again.
  if (made == nullptr) {
    made =
        PyErr_NewExceptionWithDoc("korvex.KorvexWarning", kWarningDoc, PyExc_UserWarning, nullptr);
  }
  return made;
}

bool issue_warnings(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return true;
  PyObject* category = korvex_warning_class();
  if (category == nullptr) return false;
  for (const std::string& warning : warnings) {
    // A negative result means a filter raised, so the remaining texts are not issued.
    if (PyErr_WarnEx(category, warning.c_str(), 1) < 0) return false;
  }
  return true;
}

}  // namespace korvex::python
