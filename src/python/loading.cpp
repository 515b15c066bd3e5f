// `parse_eval_data` and `load_trials`: evaluation exports read into new `EvalTrial` objects.

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importers/import_dispatch.h"
#include "importers/input_files.h"
#include "importers/input_format.h"
#include "importers/streamed_import.h"
#include "importers/unreadable_text.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "python/eval_trial.h"
#include "python/korvex_warning.h"
#include "python/module_registry.h"
#include "python/pyref.h"
#include "python/trial_conversion.h"
#include "python/value_kinds.h"
#include "records/json_stream.h"
#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/file_io.h"
#include "system/mapped_file.h"
#include "system/os_error.h"

namespace korvex::python {

namespace {

constexpr auto kParseSignature = make_signature("parse_eval_data()", 1, "content", "format");
constexpr auto kLoadSignature = make_signature("load_trials()", 1, "paths", "format");

// The format argument: a `str`, "auto" when omitted (`None` is refused).
template <std::size_t N>
bool format_argument(const Arguments<N>& arguments, std::size_t index, std::string& name) {
  name = "auto";
  return arguments.template get<Text>(index, name);
}

bool input_format(const std::string& name, InputFormat& format) {
  auto parsed = parse_input_format(name);
  if (!parsed) {
    raise_message(PyExc_ValueError, parsed.error());
    return false;
  }
  format = *parsed;
  return true;
}

PyObject* parse_eval_data(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kParseSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::string content;
  std::string format_name;
  if (!arguments.get<Text>(0, content) || !format_argument(arguments, 1, format_name)) {
    return nullptr;
  }
  InputFormat format{};
  if (!input_format(format_name, format)) return nullptr;
  std::vector<std::string> warnings;
  auto trials = import_eval_data(content, format, &warnings);
  if (!trials) {
    raise_message(PyExc_ValueError, trials.error());
    return nullptr;
  }
  if (auto refused = non_finite_trial_refusal(*trials)) {
    raise_message(PyExc_ValueError, *refused);
    return nullptr;
  }
  // Warned as load_trials warns about each file.
  const auto nameless = static_cast<std::size_t>(
      std::count_if(trials->begin(), trials->end(),
                    [](const EvalTrial& trial) { return trial.config_id.empty(); }));
  if (auto warning = nameless_configuration_warning(nameless, trials->size())) {
    warnings.push_back(std::move(*warning));
  }
  if (!issue_warnings(warnings)) return nullptr;
  return new_eval_trial_list(to_py_eval_trial(std::move(*trials)));
}

// ---- paths ------------------------------------------------------------------------------------

enum class PathOutcome { Path, NotAPath, Failed };

// A `str` that encodes as UTF-8, or an object whose `__fspath__` returns a `str`. NotAPath when it
// is neither (no exception set); Failed with the exception of the attribute lookup (other than
// AttributeError), of the `__fspath__` call, or the TypeError for a result that is not a `str`.
PathOutcome path_text(PyObject* object, std::string& out) {
  if (PyUnicode_Check(object)) {
    if (utf8_of(object, out)) return PathOutcome::Path;
    PyErr_Clear();
  }
  PyRef fspath(PyObject_GetAttrString(object, "__fspath__"));
  if (!fspath) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PathOutcome::Failed;
    PyErr_Clear();
    return PathOutcome::NotAPath;
  }
  PyRef result(PyObject_CallObject(fspath.get(), nullptr));
  if (!result) return PathOutcome::Failed;
  return Text::from_python(result.get(), out) ? PathOutcome::Path : PathOutcome::Failed;
}

// `paths`: one path (a `str` is never split into characters), or an iterable of paths. Bytes are
// refused whole: iterated, they would give numbers, and the refusal would name none of the types
// a path may have.
bool path_list(PyObject* paths, std::vector<std::string>& out) {
  if (PyBytes_Check(paths) || PyByteArray_Check(paths)) {
    PyErr_SetString(PyExc_ValueError,
                    "Expected a path as a str or a pathlib.Path (any os.PathLike), or a list of "
                    "them; got bytes: decode them to a str first (paths.decode())");
    return false;
  }
  std::string single;
  switch (path_text(paths, single)) {
    case PathOutcome::Path:
      out.push_back(std::move(single));
      return true;
    case PathOutcome::Failed:
      return false;
    case PathOutcome::NotAPath:
      break;
  }
  PyRef iterator(PyObject_GetIter(paths));
  if (!iterator) {
    PyErr_Clear();
    PyErr_SetString(PyExc_ValueError, "Expected path string, PathLike, or sequence of paths");
    return false;
  }
  std::vector<std::string> texts;
  while (PyRef item{PyIter_Next(iterator.get())}) {
    std::string text;
    switch (path_text(item.get(), text)) {
      case PathOutcome::Path:
        texts.push_back(std::move(text));
        break;
      case PathOutcome::Failed:
        return false;
      case PathOutcome::NotAPath:
        PyErr_SetString(PyExc_ValueError, "Expected str or PathLike in paths sequence");
        return false;
    }
  }
  if (PyErr_Occurred()) return false;
  if (texts.empty()) {
    PyErr_SetString(PyExc_ValueError, "No paths provided in sequence");
    return false;
  }
  out = std::move(texts);
  return true;
}

// ---- files ------------------------------------------------------------------------------------

// A missing file and an unmatched pattern are FileNotFoundError, every other discovery failure
// ValueError. Decided by the message's fixed beginning only: the rest holds the user's path,
// which may contain any words.
bool names_missing_input(std::string_view message) {
  return message.starts_with("File not found: ") ||
         message.starts_with("No files matched pattern ");
}

// Appends a new `EvalTrial` instance made from each trial to a `list`, as the trials are read,
// counting those that name no configuration. The first trial holding a cost or token count that
// is NaN or infinite is refused (`refusal`), and no trial is appended after it.
class InstanceSink final : public TrialSink {
 public:
  explicit InstanceSink(PyObject* list) : list_(list) {}

  void add(EvalTrial&& trial) override {
    if (refusal_) return;
    ++trials_;
    refusal_ = non_finite_trial_refusal(trial, trials_);
    if (refusal_) return;
    if (trial.config_id.empty()) ++nameless_;
    PyRef item(new_instance(to_py_eval_trial(std::move(trial))));
    // Both fail only for want of memory; the exception ends the import.
    if (!item || PyList_Append(list_, item.get()) < 0) throw std::bad_alloc();
  }

  // An instance keeps no source object.
  bool wants_sources() const override { return false; }

  // False with ValueError "{path}: trial 3 ...: costUsd is Infinity; ..." when a trial was
  // refused.
  bool check_refusal(const std::string& path) const {
    if (!refusal_) return true;
    raise_message(PyExc_ValueError, file_warning(path, *refusal_));
    return false;
  }

  // The warning for the trials added that name no configuration.
  void add_trial_warnings(std::vector<std::string>& warnings) const {
    if (auto warning = nameless_configuration_warning(nameless_, trials_)) {
      warnings.push_back(std::move(*warning));
    }
  }

 private:
  PyObject* list_;
  std::size_t trials_ = 0;
  std::size_t nameless_ = 0;
  std::optional<std::string> refusal_;
};

// The trials of one file's text, imported as a whole and appended to `list`: strictly UTF-8,
// without one leading byte-order mark.
bool import_file_text(const std::string& path, std::string_view text, InputFormat format,
                      PyObject* list, std::vector<std::string>& warnings) {
  if (auto message = unreadable_file_message(path, text)) {
    raise_message(PyExc_ValueError, *message);
    return false;
  }
  const std::string_view content = strip_utf8_bom(text);
  auto trials = import_eval_data(content, format, &warnings);
  if (!trials) {
    raise_message(PyExc_ValueError,
                  is_blank_text(content)
                      ? empty_file_message(path)
                      : file_import_failure(path, content, format, std::move(trials.error())));
    return false;
  }
  InstanceSink sink(list);
  for (EvalTrial& trial : *trials) sink.add(std::move(trial));
  if (!sink.check_refusal(path)) return false;
  sink.add_trial_warnings(warnings);
  return true;
}

// The trials of one file's text, appended to `list`. A promptfoo export is read result by
// result, each trial becoming its instance at once (which also proves the text UTF-8); when the
// streamed import leaves the text to the whole-text one, the instances it made go.
bool import_text_into(const std::string& path, std::string_view text, bool release_input,
                      InputFormat format, PyObject* list, std::vector<std::string>& warnings) {
  // Text in another encoding, an archive or a binary file is refused rather than taken for
  // text.
  if (auto message = unreadable_file_message(path, text)) {
    raise_message(PyExc_ValueError, *message);
    return false;
  }
  const Py_ssize_t before = PyList_Size(list);
  InstanceSink sink(list);
  if (import_streamed_into(strip_utf8_bom(text), format, release_input, sink, &warnings)) {
    if (!sink.check_refusal(path)) return false;
    sink.add_trial_warnings(warnings);
    return true;
  }
  if (PyList_SetSlice(list, before, PyList_Size(list), nullptr) < 0) return false;
  return import_file_text(path, text, format, list, warnings);
}

// OSError for a file that changed while it was read, in place of what was made of it: the
// exception raised, the instances appended to `list` after its first `kept`.
bool raise_changed(const std::string& path, PyObject* list, Py_ssize_t kept) {
  PyErr_Clear();
  if (PyList_SetSlice(list, kept, PyList_Size(list), nullptr) < 0) return false;
  raise_message(PyExc_OSError, changed_while_read_message(path));
  return false;
}

// The trials of one file, imported from its text and appended to `list`. FileNotFoundError
// "{path}: {reason}" when it cannot be read, ValueError "{path} is UTF-16 text; ..." for UTF-16
// or UTF-32 text, an archive, a binary file or one that is not UTF-8, "{path} is empty" for a
// blank file that does not import, and with the import's message when it cannot be imported,
// OSError when it changed while it was read. The readers' warnings are appended to `warnings`,
// without the path.
bool load_file_trials(const std::string& path, InputFormat format, PyObject* list,
                      std::vector<std::string>& warnings) {
  // A regular file is mapped; the pages the streamed import has passed are handed back as it
  // goes, and read from the file again should the whole-text import need them.
  if (auto mapped = MappedFile::open(path, json_stream_padding)) {
    const Py_ssize_t kept = PyList_Size(list);
    const bool imported = import_text_into(path, mapped->text(), true, format, list, warnings);
    if (mapped->changed()) return raise_changed(path, list, kept);
    return imported;
  }
  bool changed = false;
  auto bytes = read_file_bytes(path, json_stream_padding, &changed);
  if (!bytes) {
    raise_message(PyExc_FileNotFoundError,
                  visible_text(path) + ": " + os_error_text(bytes.error()));
    return false;
  }
  if (changed) return raise_changed(path, list, PyList_Size(list));
  return import_text_into(path, *bytes, false, format, list, warnings);
}

PyObject* load_trials(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  Arguments arguments(kLoadSignature);
  if (!arguments.match(args, kwargs)) return nullptr;
  std::string format_name;
  if (!format_argument(arguments, 1, format_name)) return nullptr;
  std::vector<std::string> paths;
  if (!path_list(arguments[0], paths)) return nullptr;
  InputFormat format{};
  if (!input_format(format_name, format)) return nullptr;

  std::vector<std::string> notices;
  auto files = collect_input_files(paths, &notices);
  if (!files) {
    raise_message(names_missing_input(files.error()) ? PyExc_FileNotFoundError : PyExc_ValueError,
                  files.error());
    return nullptr;
  }
  if (!issue_warnings(notices)) return nullptr;
  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  // Each file's warnings as the command line words them, issued once the file is loaded.
  for (const std::string& file : *files) {
    std::vector<std::string> warnings;
    if (!load_file_trials(file, format, list.get(), warnings)) return nullptr;
    for (std::string& warning : warnings) warning = file_warning(file, warning);
    if (!issue_warnings(warnings)) return nullptr;
  }
  return list.release();
}

constexpr const char* kParseDoc =
    "Parses an evaluation export (Promptfoo, LangSmith, Braintrust, DeepEval, CSV or native "
    "JSON).\n"
    "\n"
    "`content` is the export's text (a str). `format` is one of \"auto\" (detect),\n"
    "\"promptfoo\", \"langsmith\", \"braintrust\", \"deepeval\", \"csv\", \"korvex\",\n"
    "\"opentelemetry\" (or \"otel\"). Returns a new list of EvalTrial, possibly empty.\n"
    "\n"
    "Raises TypeError (\"argument 'name': ...\") when `content` or `format` is not a str, and\n"
    "ValueError for an unknown format, a text the reader cannot read, or a trial whose cost or\n"
    "token count is NaN or infinite (\"trial 3: costUsd is Infinity; ...\").\n"
    "Issues a KorvexWarning where the reader takes a default for data it cannot find or read.";

constexpr const char* kLoadDoc =
    "Reads and parses evaluation results from one or more files, directories, or wildcard "
    "patterns.\n"
    "\n"
    "`paths` is a str or path-like object, or an iterable of them; a directory gives its .json,\n"
    ".jsonl and .csv files, a pattern with * or ? its matching files. `format` is as for\n"
    "`parse_eval_data`. Returns one new list of EvalTrial, the files' trials in order.\n"
    "\n"
    "Raises FileNotFoundError when a path does not exist, a pattern matches nothing or a file\n"
    "cannot be read, ValueError for an unknown format, a directory without evaluation files,\n"
    "unusable `paths` (bytes among them), a file that is not UTF-8 text (UTF-16, an archive, a\n"
    "binary file), an empty file, a file the reader cannot read or one holding a cost or token\n"
    "count that is NaN or infinite (\"{path}: trial 3: costUsd is Infinity; ...\"), OSError when "
    "a\n"
    "file changed while it was read (it was truncated or rewritten), and TypeError (\"argument\n"
    "'format': ...\") when `format` is not a str. Issues a KorvexWarning,\n"
    "\"{path}: {warning}\", where a reader takes a default for data it cannot find or read, and\n"
    "one for a file that the paths reach twice, which is read once.";

[[maybe_unused]] const bool parse_registered = register_function(
    with_arguments<&parse_eval_data>("parse_eval_data", "(content, format=\"auto\")", kParseDoc));

[[maybe_unused]] const bool load_registered = register_function(
    with_arguments<&load_trials>("load_trials", "(paths, format=\"auto\")", kLoadDoc));

}  // namespace

}  // namespace korvex::python
