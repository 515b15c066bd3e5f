#include "importers/followed_lines.h"

#include <optional>
#include <utility>

#include "importers/format_detection.h"
#include "importers/import_dispatch.h"
#include "importers/native_stream.h"
#include "records/json_text.h"
#include "records/text_width.h"

namespace korvex {

namespace {

// Whether the format's trials may take lines of their own besides the first:
// spans of one trace, a run's child runs, rows under a header.
bool spreads_over_lines(InputFormat format) {
  // Braintrust span rows join a root with its task and score spans and with
  // merge rows written later, so its records are read whole too.
  return format == InputFormat::Opentelemetry || format == InputFormat::Langsmith ||
         format == InputFormat::Csv || format == InputFormat::Braintrust;
}

// The prefix of the ids a reader makes for records without one, followed by
// the record's position.
std::optional<std::string_view> synthetic_id_prefix(InputFormat format) {
  switch (format) {
    case InputFormat::Promptfoo:
      return "promptfoo-";
    case InputFormat::Braintrust:
      return "braintrust-";
    case InputFormat::Deepeval:
      return "deepeval-";
    default:
      return std::nullopt;
  }
}

}  // namespace

bool FollowedLines::decide(std::string_view line) {
  const std::string_view trimmed = trim_unicode_whitespace(line);
  const bool json = trimmed.front() == '{' || trimmed.front() == '[';
  if (json && !parse_json_text(trimmed)) {
    // A JSON value that goes on past its first line (pretty-printed
    // documents): no line is a record of its own, so the text so far is read
    // whole, its format decided as for a whole file.
    decided_ = true;
    whole_ = true;
    documents_ = true;
    return true;
  }
  if (format_ == InputFormat::Auto) {
    // A line that is neither JSON nor a header of several columns (a log
    // line printed into the file) decides nothing.
    if (!json && trimmed.find(',') == std::string_view::npos) return false;
    format_ = json ? detect_input_format(trimmed) : InputFormat::Csv;
  }
  decided_ = true;
  whole_ = spreads_over_lines(format_);
  return true;
}

void FollowedLines::read_record_line(std::string_view line) {
  const std::size_t position = position_++;
  // A line of one native trial, the usual case, is read directly.
  if (auto trial = read_native_line(line, format_)) {
    pending_.push_back(std::move(*trial));
    return;
  }
  // The line is one record of the export: brackets make it a one-element
  // list, read like the whole file's list. The line stays untrimmed.
  const std::string element(line);
  auto trials = import_eval_bytes("[" + element + "]", format_);
  if (!trials) return;
  // An id the reader made from the position in the one-element list is made
  // again from the position in the file. Read after a null element, such an
  // id moves on by one (readers count every element); a record's own id that
  // merely looks alike stays as it is.
  const auto prefix = synthetic_id_prefix(format_);
  if (prefix && position != 0 && trials->size() == 1 &&
      trials->front().trial_id == std::string(*prefix) + "0") {
    const auto moved = import_eval_bytes("[null," + element + "]", format_);
    if (moved && moved->size() == 2 && moved->back().trial_id == std::string(*prefix) + "1") {
      trials->front().trial_id = std::string(*prefix) + std::to_string(position);
    }
  }
  for (EvalTrial& trial : *trials) pending_.push_back(std::move(trial));
}

void FollowedLines::add_line(std::string_view line) {
  if (trim_unicode_whitespace(line).empty()) return;
  if (!decided_ && !decide(line)) return;
  if (!whole_) {
    read_record_line(line);
    return;
  }
  // A line of JSON that does not parse would fail the whole reading: it is
  // passed over, as a line-by-line reading passes it over. Documents over
  // several lines keep every line.
  if (!documents_ && format_ != InputFormat::Csv && !parse_json_text(line)) return;
  text_.append(line);
  text_.push_back('\n');
  grown_ = true;
}

FollowedLines::Update FollowedLines::take() {
  if (!whole_) return {false, std::exchange(pending_, {})};
  if (!grown_) return {};
  grown_ = false;
  // Documents whose last one is still being written do not read yet: the
  // trials given before stay until they do.
  auto trials = import_eval_bytes(text_, format_);
  if (!trials) return {};
  return {true, std::move(*trials)};
}

}  // namespace korvex
