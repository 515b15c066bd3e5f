// `run_cli` and `main`: the whole `korvex` command line, run inside the Python process.

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cli/main.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "python/module_registry.h"
#include "python/pyref.h"
#include "python/python_api.h"
#include "python/value_kinds.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/environment.h"
#include "system/signal_action.h"
#include "system/signal_owner.h"

namespace korvex::python {

namespace {

constexpr auto kRunCliSignature = make_signature("run_cli()", 0, "argv");

// A `str` <-> the bytes the operating system gave for it: the interpreter decoded the command
// line with the file-system encoding and "surrogateescape", so encoding it back the same way
// restores every byte, also of a word that is not valid UTF-8.
struct OperatingSystemText {
  using value_type = std::string;
  static bool from_python(PyObject* object, value_type& out) {
    if (!PyUnicode_Check(object)) {
      raise_wrong_type(object, "str");
      return false;
    }
    PyRef bytes(PyUnicode_EncodeFSDefault(object));
    if (!bytes) return false;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return false;
    out.assign(data, static_cast<std::size_t>(size));
    return true;
  }
};

// `sys.argv`, each item converted as Kind; errors propagate without an argument name.
template <class Kind>
bool read_sys_argv(std::vector<std::string>& out) {
  PyRef sys_name(PyUnicode_FromString("sys"));
  if (!sys_name) return false;
  PyRef sys(PyImport_Import(sys_name.get()));
  if (!sys) return false;
  PyRef argv(PyObject_GetAttrString(sys.get(), "argv"));
  if (!argv) return false;
  return SequenceOf<Kind>::from_python(argv.get(), out);
}

// Who called the command line: the `korvex` console script, or Python code through run_cli.
enum class Caller { ConsoleScript, PythonCode };

// Runs the command line on `args` (program name first, replaced by "korvex") with the interpreter
// lock released, and returns its exit code as a Python int.
//
// SIGINT, SIGTERM and SIGHUP end the command at its next safe point, within a moment, whatever
// it is doing (the interpreter cannot run its own handlers while the lock is released). The
// console script then exits 128 + the first signal's number, as a program that the signal
// ended, unless the command had already done its work and reported it. For Python code the
// host's own actions are back once the command has ended, and every signal that came is raised
// again for them, in order: Python's SIGINT handler makes it a KeyboardInterrupt.
PyObject* invoke_command_line(std::vector<std::string> args, Caller caller) {
  if (args.empty()) {
    args.emplace_back("korvex");
  } else {
    args.front() = "korvex";
  }
  // The command line reads the environment from a copy taken while the lock still keeps other
  // Python threads from changing os.environ; the colour decision is taken from it too.
  const EnvironmentSnapshot environment = capture_environment();
  ScopedEnvironment scoped_environment(environment);
  use_color();

  int exit_code = 0;
  int ends_by = 0;
  std::vector<int> signals_that_came;
  std::exception_ptr failure;
  PyThreadState* thread_state = PyEval_SaveThread();
  {
    CancellationScope cancellation;
    try {
      exit_code = run_command_line(std::move(args));
    } catch (abi::__forced_unwind&) {
      // The thread is being ended (pthread_cancel): see call_at_boundary.
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    ends_by = cancellation.ends_by();
    signals_that_came = cancellation.close();
  }
  PyEval_RestoreThread(thread_state);
  // The exit code is the command's own: 128 + the signal's number when it stopped at a safe
  // point, its usual code when it had already done its work (a save whose push landed says so
  // and succeeds).
  if (caller == Caller::PythonCode) {
    // The host's actions are back: each signal that came reaches them now, in the order it came
    // (a handler raises in Python once this call returns, so the first exception wins). A
    // signal that also cancelled calls still running on other threads is delivered by the last
    // of them to end, once.
    bool raised = false;
    for (const int signal : signals_that_came) {
      deliver_to_host(signal);
      if (!raised && PyErr_CheckSignals() != 0) raised = true;
    }
    if (raised) return nullptr;
  } else if (ends_by != 0 && !failure) {
    // The command asked to end as if the signal had come to it (`watch` whose command a key of
    // the terminal ended): the process dies of it, with everything cleaned up, so that a calling
    // shell stops its script.
    set_default_action(ends_by);
    sigset_t just_this;
    ::sigemptyset(&just_this);
    ::sigaddset(&just_this, ends_by);
    ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(ends_by);
  }
  if (failure) std::rethrow_exception(failure);
  return PyLong_FromLong(exit_code);
}

PyObject* run_cli(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kRunCliSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::vector<std::string> argv;
  if (PyObject* given = arguments.unless_none(0)) {
    if (!convert_named<TextList>(given, "argv", argv)) return nullptr;
  } else if (!read_sys_argv<Text>(argv)) {
    return nullptr;
  }
  return invoke_command_line(std::move(argv), Caller::PythonCode);
}

// The console script hands the command line the words as the operating system gave them, so
// that a word that is not UTF-8 meets the command line's own usage error.
PyObject* console_main(PyObject* /*module*/) {
  std::vector<std::string> argv;
  if (!read_sys_argv<OperatingSystemText>(argv)) return nullptr;
  return invoke_command_line(std::move(argv), Caller::ConsoleScript);
}

constexpr const char* kRunCliDoc =
    "Runs the `korvex` command line with `argv` (defaults to sys.argv) and returns its exit code.\n"
    "\n"
    "`argv` is a sequence of str whose first item stands for the program name. The command\n"
    "writes straight to file descriptors 1 and 2, not through sys.stdout and sys.stderr. Exit\n"
    "codes: 0 success, 1 failure or failed gate, 2 usage error, 3 stopped early by `watch`. A\n"
    "failing command raises nothing.\n"
    "\n"
    "Ctrl-C (SIGINT) ends the command within a moment, cleanly, and raises KeyboardInterrupt;\n"
    "SIGTERM and SIGHUP end it the same way, then get the action the host process set for them.\n"
    "\n"
    "Raises TypeError (\"argument 'argv': ...\") when `argv` is a str, not a sequence, or holds\n"
    "an item that is not a str.";

constexpr const char* kMainDoc =
    "Console-script entry point (`korvex` installed by the wheel).\n"
    "\n"
    "Runs the command line with sys.argv and returns its exit code (int); it does not exit.\n"
    "SIGINT, SIGTERM and SIGHUP end the command within a moment and give 128 + the signal's\n"
    "number (130 for Ctrl-C), without a traceback.";

[[maybe_unused]] const bool run_cli_registered =
    register_function(with_arguments<&run_cli>("run_cli", "(argv=None)", kRunCliDoc));

[[maybe_unused]] const bool main_registered =
    register_function(without_arguments<&console_main>("main", "()", kMainDoc));

}  // namespace

}  // namespace korvex::python
