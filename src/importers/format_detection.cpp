#include "importers/format_detection.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "importers/reader_conventions.h"
#include "records/json_text.h"
#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/file_io.h"

namespace korvex {

bool opens_like_json_text(std::string_view text) {
  const std::string_view rest = trim_unicode_whitespace(strip_utf8_bom(text));
  return !rest.empty() && (rest.front() == '{' || rest.front() == '[');
}

bool take_line(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  const std::size_t end = text.find('\n');
  line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return true;
}

namespace {

bool has_comma_and_line_feed(std::string_view text) {
  return text.find(',') != std::string_view::npos && text.find('\n') != std::string_view::npos;
}

bool is_array(const boost::json::value* value) {
  return value != nullptr && value->is_array();
}

// The OpenTelemetry collector's file exporter writes one OTLP export request
// per line: {"resourceSpans": [...]} for traces, {"resourceMetrics": [...]} and
// {"resourceLogs": [...]} for metrics and logs. When every line is such a
// request and one at least holds spans, the lines are one trace export: their
// resource spans are joined into a single request, so that spans of one trace
// written on different lines stay one trace, and metrics and logs, which hold
// no trial, are left out. Anything else gives nothing (metrics and logs
// alone are refused as holding no span by the native reader).
std::optional<boost::json::value> merge_otlp_lines(boost::json::array& objects) {
  bool spans = false;
  for (const boost::json::value& object : objects) {
    const bool has_spans = is_array(member_of(&object, "resourceSpans"));
    spans = spans || has_spans;
    if (!has_spans && !is_array(member_of(&object, "resourceMetrics")) &&
        !is_array(member_of(&object, "resourceLogs"))) {
      return std::nullopt;
    }
  }
  if (!spans) return std::nullopt;
  boost::json::array resource_spans;
  for (boost::json::value& object : objects) {
    boost::json::value* entries = object.get_object().if_contains("resourceSpans");
    if (entries == nullptr || !entries->is_array()) continue;
    for (boost::json::value& entry : entries->get_array()) {
      resource_spans.push_back(std::move(entry));
    }
  }
  boost::json::object merged;
  merged["resourceSpans"] = std::move(resource_spans);
  return boost::json::value(std::move(merged));
}

// The JSON documents written one after another in `text`, each an object or
// a list, with only JSON white space before, between and after them (as the
// Python console span exporter and some command-line tools write one
// pretty-printed document per record). Found by their brackets, outside
// texts; nullopt for a text with anything else in it, or a bracket left open.
std::optional<std::vector<std::string_view>> split_json_documents(std::string_view text) {
  std::vector<std::string_view> documents;
  std::size_t position = 0;
  while (true) {
    while (position < text.size() && is_json_whitespace(text[position])) ++position;
    if (position == text.size()) return documents;
    if (text[position] != '{' && text[position] != '[') return std::nullopt;
    const std::size_t start = position;
    std::size_t depth = 0;
    bool in_text = false;
    for (; position < text.size(); ++position) {
      const char c = text[position];
      if (in_text) {
        if (c == '\\') {
          ++position;
        } else if (c == '"') {
          in_text = false;
        }
      } else if (c == '"') {
        in_text = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) break;
      }
    }
    if (position >= text.size()) return std::nullopt;
    documents.push_back(text.substr(start, ++position - start));
  }
}

// Reads JSON documents written one after another, two at least: objects,
// the array of those objects, as JSON Lines give it; lists (a tool that
// writes a pretty-printed list per batch), their elements joined into one.
std::optional<boost::json::value> read_json_sequence(std::string_view text) {
  const auto documents = split_json_documents(text);
  if (!documents || documents->size() < 2) return std::nullopt;
  const bool lists = documents->front().front() == '[';
  boost::json::array objects;
  for (std::string_view document : *documents) {
    auto value = parse_json_text(document);
    if (!value) return std::nullopt;
    if (lists) {
      boost::json::array* elements = value->if_array();
      if (elements == nullptr) return std::nullopt;
      for (boost::json::value& element : *elements) objects.push_back(std::move(element));
      continue;
    }
    if (!value->is_object()) return std::nullopt;
    objects.push_back(std::move(*value));
  }
  if (lists) return boost::json::value(std::move(objects));
  if (auto merged = merge_otlp_lines(objects)) return merged;
  return boost::json::value(std::move(objects));
}

// Whether the line opens like a JSON object or list (after JSON white space).
bool line_opens_like_json(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_json_whitespace(line[at])) ++at;
  return at < line.size() && (line[at] == '{' || line[at] == '[');
}

// Whether most non-blank lines of the text open like a JSON object or list:
// a text that does not open like JSON (a log line printed first) may still be
// JSON Lines, and is then not taken for a CSV table. Judged from the lines'
// first characters alone, so that a large CSV costs no parsing.
bool mostly_json_lines(std::string_view text) {
  std::size_t lines = 0;
  std::size_t json_like = 0;
  std::string_view line;
  while (take_line(text, line)) {
    if (only_json_whitespace(line)) continue;
    ++lines;
    if (line_opens_like_json(line)) ++json_like;
  }
  return json_like * 2 > lines;
}

// Reads JSON Lines: every non-blank line must hold one JSON object, and there
// must be at least one such line. A line that is not JSON at all and does not
// open like JSON (a log line a run printed into the file) is passed over
// where the JSON object lines are the majority of the non-blank lines, with
// `passed_over` set to a warning naming how many and the first of them.
std::optional<boost::json::value> read_json_lines(std::string_view text,
                                                  std::optional<std::string>* passed_over) {
  boost::json::array objects;
  std::size_t number = 0;
  std::size_t skipped = 0;
  std::size_t first_skipped = 0;
  std::string_view first_skipped_line;
  std::string_view line;
  while (take_line(text, line)) {
    ++number;
    if (only_json_whitespace(line)) continue;
    auto object = parse_json_text(line);
    if (!object && !line_opens_like_json(line)) {
      if (skipped++ == 0) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        first_skipped = number;
        first_skipped_line = line;
      }
      continue;
    }
    if (!object || !object->is_object()) return std::nullopt;
    objects.push_back(std::move(*object));
  }
  if (objects.empty() || objects.size() <= skipped) return std::nullopt;
  if (skipped > 0 && passed_over != nullptr) {
    *passed_over =
        fmt::format("{} line{} not JSON and {} passed over (first: line {} \"{}\")", skipped,
                    skipped == 1 ? " is" : "s are", skipped == 1 ? "was" : "were", first_skipped,
                    visible_text(first_skipped_line));
  }
  if (auto merged = merge_otlp_lines(objects)) return merged;
  return boost::json::value(std::move(objects));
}

// A promptfoo result: an object whose "prompt" and "provider" are truthy.
bool is_promptfoo_result(const boost::json::value& value) {
  return value.is_object() && json_truthy(member_of(&value, "prompt")) &&
         json_truthy(member_of(&value, "provider"));
}

InputFormat format_of_object(const boost::json::value& document) {
  const boost::json::value* results = member_of(&document, "results");
  if (is_array(results) && !results->get_array().empty() &&
      is_promptfoo_result(results->get_array().front())) {
    return InputFormat::Promptfoo;
  }
  if (is_array(member_of(member_of(&document, "table"), "body"))) return InputFormat::Promptfoo;
  if (is_array(member_of(&document, "test_results"))) return InputFormat::Deepeval;
  if (is_array(member_of(&document, "resourceSpans"))) return InputFormat::Opentelemetry;
  if (is_array(member_of(&document, "spans"))) return InputFormat::Opentelemetry;
  if (is_array(member_of(&document, "runs"))) return InputFormat::Langsmith;
  if (is_array(member_of(&document, "records"))) return InputFormat::Braintrust;
  // promptfoo's output file nests its results list one level deeper; a
  // document that holds a "trials" list stays a native one.
  if (is_array(member_of(results, "results")) && !is_array(member_of(&document, "trials"))) {
    return InputFormat::Promptfoo;
  }
  // DeepEval's saved test run (camelCase, bare or wrapped) and Braintrust's
  // experiment-fetch answer, tried after every shape above; a document that
  // holds a "trials" list stays a native one here too.
  if (is_array(member_of(&document, "trials"))) return InputFormat::Korvex;
  if (is_array(member_of(&document, "testCases"))) return InputFormat::Deepeval;
  if (is_array(member_of(member_of(&document, "testRunData"), "testCases"))) {
    return InputFormat::Deepeval;
  }
  if (is_array(member_of(&document, "events"))) return InputFormat::Braintrust;
  return InputFormat::Korvex;
}

InputFormat format_of_first_element(const boost::json::value& first) {
  const auto has = [&](std::string_view key) { return member_of(&first, key) != nullptr; };
  if (has("run_type")) return InputFormat::Langsmith;
  const boost::json::value* metadata = member_of(member_of(&first, "extra"), "metadata");
  if (metadata != nullptr && metadata->is_object() && member_of(metadata, "ls_model_name")) {
    return InputFormat::Langsmith;
  }
  if (has("experiment_id")) return InputFormat::Braintrust;
  if (json_truthy(member_of(&first, "scores")) && json_truthy(member_of(&first, "metrics"))) {
    return InputFormat::Braintrust;
  }
  if ((has("traceId") || has("trace_id")) &&
      (has("attributes") || has("spanId") || has("span_id"))) {
    return InputFormat::Opentelemetry;
  }
  // A span as the Python console exporter writes it: its ids under "context".
  const boost::json::value* context = member_of(&first, "context");
  if (context != nullptr && context->is_object() && member_of(context, "trace_id") != nullptr &&
      member_of(context, "span_id") != nullptr) {
    return InputFormat::Opentelemetry;
  }
  // A bare list of promptfoo results, as `jq '.results.results'` writes it.
  if (is_promptfoo_result(first)) return InputFormat::Promptfoo;
  return InputFormat::Korvex;
}

}  // namespace

InputFormat format_of_document(const boost::json::value& document) {
  if (document.is_object()) return format_of_object(document);
  if (const boost::json::array* elements = document.if_array()) {
    if (!elements->empty() && elements->front().is_object()) {
      return format_of_first_element(elements->front());
    }
  }
  return InputFormat::Korvex;
}

namespace {

// A text read as one JSON document, or as JSON Lines when it is not one.
struct ParsedExport {
  std::expected<boost::json::value, std::string> document;
  bool json_lines = false;
  // The warning for lines of JSON Lines that were passed over, if any.
  std::optional<std::string> passed_over;
};

// The failure of JSON Lines whose last line was cut short (a file copied or read while it was
// still being written): every non-blank line before it holds a JSON object, one at least, and
// the last one ends inside its value. Read as one document, such a text fails with "trailing
// characters" at the second line, which says nothing of the cause. None for any other text.
std::optional<std::string> cut_last_line_message(std::string_view text) {
  std::size_t number = 0;
  std::size_t objects = 0;
  std::size_t last_number = 0;
  std::string_view last;
  std::string_view line;
  while (take_line(text, line)) {
    ++number;
    if (only_json_whitespace(line)) continue;
    if (last_number != 0) {
      auto object = parse_json_text(last);
      if (!object || !object->is_object()) return std::nullopt;
      ++objects;
    }
    last = line;
    last_number = number;
  }
  if (objects == 0) return std::nullopt;
  const auto parsed = read_json_document(last);
  if (parsed || !parsed.error().starts_with("EOF while parsing")) return std::nullopt;
  return fmt::format(
      "Invalid JSON: line {} is incomplete: the file ends inside its JSON object (it was cut "
      "short, perhaps while it was being written); remove that line or read the file again once "
      "it is complete",
      last_number);
}

// Where the text opens as JSON Lines (its first line is a JSON object of its
// own) and a later line is no JSON object, what is wrong with that line, at
// its place in the file. Read as one document, such a text fails with
// "trailing characters" after its first line, which says nothing of the line
// at fault.
std::optional<std::string> bad_line_message(std::string_view text) {
  std::size_t number = 0;
  std::size_t objects = 0;
  std::string_view line;
  while (take_line(text, line)) {
    ++number;
    if (only_json_whitespace(line)) continue;
    auto object = parse_json_text(line);
    if (object && object->is_object()) {
      ++objects;
      continue;
    }
    if (objects == 0) return std::nullopt;
    if (object) return fmt::format("Invalid JSON Lines: line {} is not a JSON object", number);
    // A line holds no line feed, so its own error names line 1.
    std::string error = std::move(object.error());
    constexpr std::string_view first_line = "at line 1 column";
    if (const std::size_t at = error.rfind(first_line); at != std::string::npos) {
      error.replace(at, first_line.size(), fmt::format("at line {} column", number));
    }
    return error;
  }
  return std::nullopt;
}

ParsedExport parse_export(std::string_view text, boost::json::storage_ptr storage) {
  auto document = parse_json_text(text, std::move(storage));
  // An object that is no export of its own but one record of an export (a
  // LangSmith run, a span, a promptfoo result) is JSON Lines of one line, and
  // is read as such.
  if (document && document->is_object() && format_of_object(*document) == InputFormat::Korvex &&
      !document->get_object().contains("trials") &&
      format_of_first_element(*document) != InputFormat::Korvex) {
    boost::json::array one(document->storage());
    one.push_back(std::move(*document));
    return {boost::json::value(std::move(one)), true, std::nullopt};
  }
  if (document) return {std::move(document), false, std::nullopt};
  std::optional<std::string> passed_over;
  if (auto lines = read_json_lines(text, &passed_over)) {
    return {std::move(*lines), true, std::move(passed_over)};
  }
  if (auto sequence = read_json_sequence(text)) return {std::move(*sequence), true, std::nullopt};
  if (auto cut = cut_last_line_message(text)) {
    return {std::unexpected(std::move(*cut)), false, std::nullopt};
  }
  if (auto bad = bad_line_message(text)) {
    return {std::unexpected(std::move(*bad)), false, std::nullopt};
  }
  return {std::move(document), false, std::nullopt};
}

}  // namespace

// The format of JSON Lines, read as the array of their objects. promptfoo
// writes its .jsonl output one result per line; an array of results has no
// test of its own and would be read as native trials, so JSON Lines whose
// first object is a promptfoo result and that no other test claims are
// promptfoo. A JSON array of results keeps the format its first element gives.
InputFormat format_of_json_lines(const boost::json::value& lines) {
  const InputFormat format = format_of_document(lines);
  if (format == InputFormat::Korvex && lines.is_array() &&
      is_promptfoo_result(lines.get_array().front())) {
    return InputFormat::Promptfoo;
  }
  return format;
}

namespace {

// The members each reader takes from an element of its export (or from the
// document around its elements); an element with none of them gives the
// reader nothing but a failed trial.
constexpr std::string_view kPromptfooMembers[] = {
    "provider", "prompt",    "response", "success",   "gradingResult", "testCase",   "vars",
    "score",    "latencyMs", "testIdx",  "promptIdx", "namedScores",   "tokenUsage", "table",
};
constexpr std::string_view kLangsmithMembers[] = {
    "run_type",
    "runType",
    "runs",
    "child_runs",
    "parent_run_id",
    "parent_run_ids",
    "total_cost",
    "prompt_tokens",
    "completion_tokens",
    "feedback_stats",
    "feedback",
    "extra",
    "reference_example_id",
};
constexpr std::string_view kBraintrustMembers[] = {
    "scores",       "metrics",      "experiment_id", "experimentId", "span_attributes",
    "span_parents", "root_span_id", "_is_merge",     "input",        "output",
    "expected",     "metadata",     "records",       "events",       "dataset_record_id",
};
constexpr std::string_view kDeepevalMembers[] = {
    "test_results",
    "testCases",
    "testRunData",
    "metricsData",
    "metrics_data",
    "actualOutput",
    "actual_output",
    "success",
    "hyperparameters",
    "conversationalTestCases",
    "conversational_test_cases",
};

}  // namespace

std::span<const std::string_view> members_taken(InputFormat format) {
  switch (format) {
    case InputFormat::Promptfoo:
      return kPromptfooMembers;
    case InputFormat::Langsmith:
      return kLangsmithMembers;
    case InputFormat::Braintrust:
      return kBraintrustMembers;
    case InputFormat::Deepeval:
      return kDeepevalMembers;
    default:
      return {};
  }
}

namespace {

bool carries_member(const boost::json::value& value, std::span<const std::string_view> members) {
  const boost::json::object* object = value.if_object();
  if (object == nullptr) return false;
  for (std::string_view member : members) {
    if (object->contains(member)) return true;
  }
  return false;
}

// Whether any element of the list carries one of the members; `elements`
// counts the elements looked at.
bool list_carries_member(const boost::json::value& value, std::span<const std::string_view> members,
                         std::size_t& elements) {
  const boost::json::array* list = value.if_array();
  if (list == nullptr) return false;
  for (const boost::json::value& element : *list) {
    ++elements;
    if (carries_member(element, members)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> no_member_taken_message(InputFormat format,
                                                   const boost::json::value& document) {
  const std::span<const std::string_view> members = members_taken(format);
  // A document of the format's own shape is read as detection reads it.
  if (members.empty() || format_of_document(document) == format) return std::nullopt;
  // The elements are the list's, or those of the document's lists, one or two
  // levels down ("results": {"results": [...]}, "testRunData": {"testCases": [...]}).
  std::size_t elements = 0;
  if (list_carries_member(document, members, elements) || carries_member(document, members)) {
    return std::nullopt;
  }
  if (const boost::json::object* object = document.if_object()) {
    for (const auto& member : *object) {
      if (list_carries_member(member.value(), members, elements) ||
          carries_member(member.value(), members)) {
        return std::nullopt;
      }
      if (const boost::json::object* inner = member.value().if_object()) {
        for (const auto& nested : *inner) {
          if (list_carries_member(nested.value(), members, elements)) return std::nullopt;
        }
      }
    }
  }
  // No element at all is no trial, which the count of trials reports.
  if (elements == 0) return std::nullopt;
  const std::string_view name = input_format_name(format);
  return fmt::format(
      "Unrecognized evaluation trial format: no element holds a member the {} reader takes ({}, "
      "...)",
      name, fmt::join(members.first(4), ", "));
}

FormatDetection detect_format_keeping_parse(std::string_view text,
                                            const boost::json::storage_ptr& storage) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  // A text that opens like JSON is never read as CSV, so that a cut-short or
  // damaged export is reported as the JSON fault it is instead of being read
  // as a table.
  const bool json_like = opens_like_json_text(trimmed);
  if (!trimmed.empty() && !json_like && has_comma_and_line_feed(trimmed) &&
      !mostly_json_lines(trimmed)) {
    return {InputFormat::Csv, std::nullopt, std::nullopt};
  }
  const bool same_as_untrimmed = trimmed_only_json_whitespace(text, trimmed);
  ParsedExport parsed_export = parse_export(same_as_untrimmed ? text : trimmed, storage);
  auto& parsed = parsed_export.document;
  if (!parsed) {
    // A CSV header alone (no row under it) has no line feed once trimmed.
    if (!json_like && trimmed.find(',') != std::string_view::npos) {
      return {InputFormat::Csv, std::nullopt, std::nullopt};
    }
    if (same_as_untrimmed) return {InputFormat::Korvex, std::move(parsed), std::nullopt};
    return {InputFormat::Korvex, std::nullopt, std::nullopt};
  }
  const InputFormat format =
      parsed_export.json_lines ? format_of_json_lines(*parsed) : format_of_document(*parsed);
  if (!same_as_untrimmed) return {format, std::nullopt, std::nullopt};
  return {format, std::move(parsed), std::move(parsed_export.passed_over)};
}

bool trimmed_only_json_whitespace(std::string_view text, std::string_view trimmed) {
  // JSON allows its own white space around a document.
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
  return only_json_whitespace(text.substr(0, start)) &&
         only_json_whitespace(text.substr(start + trimmed.size()));
}

std::expected<boost::json::value, std::string> parse_eval_document(
    std::string_view text, boost::json::storage_ptr storage,
    std::optional<std::string>* passed_over) {
  ParsedExport parsed = parse_export(text, std::move(storage));
  if (passed_over != nullptr) *passed_over = std::move(parsed.passed_over);
  return std::move(parsed.document);
}

InputFormat detect_input_format(std::string_view text) {
  return detect_format_keeping_parse(text, {}).format;
}

}  // namespace korvex
