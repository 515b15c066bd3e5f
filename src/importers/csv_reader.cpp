// Comma-separated tables with a header row: one trial per data row, the
// columns found by name through lists of accepted aliases.
#include "importers/csv_reader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "importers/promptfoo_csv_reader.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/unicode_case.h"
#include "records/visible_text.h"
#include "system/cancellation.h"

namespace korvex {

namespace {

void add_record(std::vector<std::string_view>& records, std::string_view record) {
  if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
  record = trim_unicode_whitespace(record);
  if (!record.empty()) records.push_back(record);
}

void add_lines(std::vector<std::string_view>& records, std::string_view text) {
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    add_record(records, text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  add_record(records, text);
}

// The columns a trial reads, each with its aliases in the order they are
// tried.
enum Column {
  kConfigId,
  kConfigName,
  kModel,
  kProvider,
  kPromptVersion,
  kPassed,
  kCost,
  kDuration,
  kPromptTokens,
  kCompletionTokens,
  kCachedTokens,
  kReasoningTokens,
  kTaskId,
  kColumnCount,
};

const std::vector<std::string_view> kColumnAliases[kColumnCount] = {
    {"config_id", "configid", "config", "id"},
    {"config_name", "configname", "name"},
    {"model", "model_name", "modelname"},
    {"provider", "vendor"},
    {"prompt_version", "promptversion", "version", "prompt"},
    {"passed", "pass", "success", "is_passed", "is_success"},
    {"cost_usd", "costusd", "cost", "spend", "total_cost"},
    {"duration_ms", "durationms", "duration", "latency_ms", "latency"},
    {"prompt_tokens", "prompttokens", "input_tokens"},
    {"completion_tokens", "completiontokens", "output_tokens"},
    {"cached_tokens", "cachedtokens"},
    {"reasoning_tokens", "reasoningtokens"},
    {"task_id", "taskid", "test_id", "testid", "case_id", "caseid", "example_id", "exampleid"},
};

// The cells split_csv_line gives for the record, as views into it where it
// holds no quote (then every cell is the text between two commas), and into
// `quoted`, split_csv_line's own result, where it does.
void split_record(std::string_view record, std::vector<std::string_view>& cells,
                  std::vector<std::string>& quoted) {
  cells.clear();
  if (record.find('"') != std::string_view::npos) {
    quoted = split_csv_line(record);
    cells.assign(quoted.begin(), quoted.end());
    return;
  }
  for (std::size_t start = 0;;) {
    const std::size_t comma = record.find(',', start);
    if (comma == std::string_view::npos) {
      cells.push_back(trim_unicode_whitespace(record.substr(start)));
      return;
    }
    cells.push_back(trim_unicode_whitespace(record.substr(start, comma - start)));
    start = comma + 1;
  }
}

class Row {
 public:
  Row(const std::optional<std::size_t> (&positions)[kColumnCount],
      const std::vector<std::string_view>& cells)
      : positions_(positions), cells_(cells) {}

  // The row's cell of the column; nullptr when the header has no such
  // column or the row is too short to reach it.
  const std::string_view* cell(Column column) const {
    const std::optional<std::size_t>& position = positions_[column];
    if (!position || *position >= cells_.size()) return nullptr;
    return &cells_[*position];
  }

  // The cell when it is not empty.
  const std::string_view* filled(Column column) const {
    const std::string_view* text = cell(column);
    return text == nullptr || text->empty() ? nullptr : text;
  }

 private:
  const std::optional<std::size_t> (&positions_)[kColumnCount];
  const std::vector<std::string_view>& cells_;
};

// parseInt or parseFloat of the cell, unless that gives 0 or no number.
std::optional<double> nonzero_number(const std::string_view* cell,
                                     double (*parse)(std::string_view)) {
  if (cell == nullptr) return std::nullopt;
  const double value = parse(*cell);
  if (std::isnan(value) || value == 0) return std::nullopt;
  return value;
}

// A cost cell the reader takes whole: optional sign, digits with an optional
// point (a digit on at least one side), an optional exponent.
bool is_plain_decimal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// A token cell the reader takes whole: optional sign and digits.
bool is_plain_integer(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The cells of one column that a check looked at, and those of them it found odd, with the
// column's header (shown with visible_text) and the first odd cell's text for the warning.
struct OddCells {
  std::string header;
  std::size_t cells = 0;
  std::size_t odd = 0;
  std::string first;

  void count(std::string_view cell, bool is_odd) {
    ++cells;
    if (is_odd && odd++ == 0) first = cell;
  }
};

// The filled cells of a number column that hold more than a plain number
// ("$0.00112", "1,718"): parseFloat and parseInt read them by their leading
// digits, or as nothing.
class NumberColumnCheck {
 public:
  NumberColumnCheck(Column column, bool integer, std::string_view header)
      : column_(column), integer_(integer), found_{visible_text(header)} {}

  void check(const Row& row) {
    const std::string_view* cell = row.filled(column_);
    if (cell == nullptr) return;
    found_.count(*cell, !(integer_ ? is_plain_integer(*cell) : is_plain_decimal(*cell)));
  }

  void warn(std::vector<std::string>& warnings) const {
    if (found_.odd == 0) return;
    warnings.push_back(fmt::format(
        "{} of {} cells of column {} are not plain numbers and were read by their leading digits "
        "(first: \"{}\", read as {})",
        found_.odd, found_.cells, found_.header, visible_text(found_.first), read_as()));
  }

 private:
  // What read_row made of the first such cell: a cost without leading digits is $0, a token
  // count without them (or of 0) no count at all.
  std::string read_as() const {
    const std::string_view cell = found_.first;
    if (!integer_) {
      const double value = parse_float_prefix(cell);
      return number_to_text(std::isnan(value) ? 0.0 : value);
    }
    const auto count = nonzero_number(&cell, parse_int_prefix);
    return count ? number_to_text(*count) : std::string("no count");
  }

  Column column_;
  bool integer_;
  OddCells found_;
};

// Rows whose cost cell is missing or empty: each costs $0.
class EmptyCostCheck {
 public:
  void check(const Row& row) {
    ++rows_;
    if (row.filled(kCost) == nullptr) ++empty_;
  }

  void warn(std::vector<std::string>& warnings) const {
    if (empty_ == 0) return;
    warnings.push_back(fmt::format("{} of {} cost cells are empty and count as $0", empty_, rows_));
  }

 private:
  std::size_t rows_ = 0;
  std::size_t empty_ = 0;
};

// What an outcome cell reads as: passed, failed, or failed by a text that is no word Korvex
// knows ("1.0" from pandas, "t" from psql, "ok"). A row without the cell fails.
enum class Outcome { kPassed, kFailed, kUnknown };

Outcome outcome_of(const std::string_view* cell) {
  if (cell == nullptr) return Outcome::kFailed;
  const std::string lowered = unicode_lower(*cell);
  if (lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "pass" ||
      lowered == "passed") {
    return Outcome::kPassed;
  }
  if (lowered.empty() || lowered == "0" || lowered == "false" || lowered == "no" ||
      lowered == "fail" || lowered == "failed") {
    return Outcome::kFailed;
  }
  return Outcome::kUnknown;
}

// Outcome cells that are neither a passed nor a failed word: they count as failed.
class OutcomeCheck {
 public:
  explicit OutcomeCheck(std::string_view header) : found_{visible_text(header)} {}

  void check(const Row& row, Outcome outcome) {
    const std::string_view* cell = row.cell(kPassed);
    if (cell == nullptr) return;
    found_.count(*cell, outcome == Outcome::kUnknown);
  }

  void warn(std::vector<std::string>& warnings) const {
    if (found_.odd == 0) return;
    warnings.push_back(fmt::format(
        "{} of {} cells of column {} hold a value Korvex does not know (first: \"{}\") and count "
        "as failed; Korvex reads 1, true, yes, pass and passed (any case) as passed, and 0, false, "
        "no, fail, failed and an empty cell as failed",
        found_.odd, found_.cells, found_.header, visible_text(found_.first)));
  }

 private:
  OddCells found_;
};

// The warnings about the header: a table in another separator, without the
// outcome column, whose absence makes every row fail, or without a cost
// column, whose absence makes every row free.
void warn_about_header(const std::vector<std::string>& headers,
                       const std::optional<std::size_t> (&positions)[kColumnCount],
                       std::vector<std::string>& warnings) {
  if (headers.size() == 1 && headers.front().find_first_of(";\t") != std::string::npos) {
    const bool semicolons = headers.front().find(';') != std::string::npos;
    warnings.push_back(
        fmt::format("looks like a {}-separated file; Korvex reads comma-separated CSV",
                    semicolons ? "semicolon" : "tab"));
    return;
  }
  if (!positions[kConfigId] && !positions[kModel]) {
    warnings.push_back(fmt::format(
        "no configuration or model column: every row counts as one configuration \"model\"; "
        "Korvex looks for a column named {}, {}",
        fmt::join(kColumnAliases[kConfigId], ", "), fmt::join(kColumnAliases[kModel], ", ")));
  }
  if (!positions[kPassed]) {
    warnings.push_back(fmt::format("every row counts as failed; Korvex looks for a column named {}",
                                   fmt::join(kColumnAliases[kPassed], ", ")));
  }
  if (!positions[kCost]) {
    warnings.push_back(
        fmt::format("no cost column: every trial costs $0; Korvex looks for a column named {}",
                    fmt::join(kColumnAliases[kCost], ", ")));
  }
}

EvalTrial read_row(const Row& row, std::size_t number, Outcome outcome) {
  EvalTrial trial;
  const std::string_view* model = row.filled(kModel);
  trial.model = model != nullptr ? std::string(*model) : std::string("model");
  const std::string_view* config_id = row.filled(kConfigId);
  trial.config_id = config_id != nullptr ? std::string(*config_id) : trial.model;
  const std::string_view* config_name = row.filled(kConfigName);
  trial.config_name = config_name != nullptr ? std::string(*config_name) : trial.config_id;
  const std::string_view* provider = row.filled(kProvider);
  trial.provider = provider != nullptr ? std::string(*provider) : std::string("custom");
  if (const std::string_view* version = row.cell(kPromptVersion)) {
    trial.prompt_version.emplace(*version);
  }
  trial.passed = outcome == Outcome::kPassed;
  trial.trial_id = "csv-row-" + std::to_string(number);
  if (const std::string_view* task = row.filled(kTaskId)) trial.task_id.emplace(*task);

  if (const std::string_view* cost = row.cell(kCost)) {
    const double value = parse_float_prefix(*cost);
    trial.cost_usd = std::isnan(value) ? 0.0 : value;
  }
  trial.duration_ms = nonzero_number(row.cell(kDuration), parse_float_prefix);
  trial.prompt_tokens = nonzero_number(row.cell(kPromptTokens), parse_int_prefix);
  trial.completion_tokens = nonzero_number(row.cell(kCompletionTokens), parse_int_prefix);
  trial.cached_tokens = nonzero_number(row.cell(kCachedTokens), parse_int_prefix);
  trial.reasoning_tokens = nonzero_number(row.cell(kReasoningTokens), parse_int_prefix);
  return trial;
}

}  // namespace

std::vector<std::string_view> nonblank_records(std::string_view text) {
  std::vector<std::string_view> records;
  std::size_t start = 0;
  bool in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside quotes flips twice, so the parity of the quotes
    // seen tells whether a line feed is inside a cell.
    if (text[i] == '"') {
      in_quotes = !in_quotes;
    } else if (text[i] == '\n' && !in_quotes) {
      add_record(records, text.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::string_view last = text.substr(start);
  if (in_quotes) {
    add_lines(records, last);
  } else {
    add_record(records, last);
  }
  return records;
}

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  bool in_quotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
        cell.push_back('"');
        ++i;
      } else {
        in_quotes = !in_quotes;
      }
    } else if (c == ',' && !in_quotes) {
      cells.emplace_back(trim_unicode_whitespace(cell));
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  cells.emplace_back(trim_unicode_whitespace(cell));
  return cells;
}

std::string normalize_header(std::string_view text) {
  std::string normalized;
  for (char c : unicode_lower(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) normalized.push_back(c);
  }
  return normalized;
}

std::optional<std::size_t> find_header(const std::vector<std::string_view>& aliases,
                                       const std::vector<std::string>& headers) {
  for (std::string_view alias : aliases) {
    const std::string wanted = normalize_header(alias);
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (headers[i] == wanted) return i;
    }
  }
  return std::nullopt;
}

TrialList read_csv_trials(std::string_view text, std::vector<std::string>* warnings) {
  const std::vector<std::string_view> records = nonblank_records(text);
  if (records.size() < 2) return {};

  const std::vector<std::string> written_headers = split_csv_line(records.front());
  if (auto promptfoo = read_promptfoo_csv(records, written_headers, warnings)) {
    return std::move(*promptfoo);
  }
  std::vector<std::string> headers;
  headers.reserve(written_headers.size());
  for (const std::string& header : written_headers) headers.push_back(normalize_header(header));
  std::optional<std::size_t> positions[kColumnCount];
  for (int column = 0; column < kColumnCount; ++column) {
    positions[column] = find_header(kColumnAliases[column], headers);
  }

  std::vector<NumberColumnCheck> checks;
  std::optional<OutcomeCheck> outcomes;
  EmptyCostCheck empty_costs;
  if (warnings != nullptr) {
    const std::pair<Column, bool> number_columns[] = {
        {kCost, false},        {kPromptTokens, true},    {kCompletionTokens, true},
        {kCachedTokens, true}, {kReasoningTokens, true},
    };
    for (const auto& [column, integer] : number_columns) {
      if (positions[column]) {
        checks.emplace_back(column, integer, written_headers[*positions[column]]);
      }
    }
    if (positions[kPassed]) outcomes.emplace(written_headers[*positions[kPassed]]);
  }

  TrialList trials;
  trials.reserve(records.size() - 1);
  std::vector<std::string_view> cells;
  std::vector<std::string> quoted;
  for (std::size_t number = 1; number < records.size(); ++number) {
    throw_if_cancelled();
    split_record(records[number], cells, quoted);
    // A record of quotes alone is no row, but keeps its number.
    if (cells.size() == 1 && cells.front().empty()) continue;
    const Row row(positions, cells);
    const Outcome outcome = outcome_of(row.cell(kPassed));
    trials.push_back(read_row(row, number, outcome));
    if (warnings == nullptr) continue;
    for (NumberColumnCheck& check : checks) check.check(row);
    if (outcomes) outcomes->check(row, outcome);
    empty_costs.check(row);
  }
  if (warnings != nullptr && !trials.empty()) {
    warn_about_header(written_headers, positions, *warnings);
    // Without a cost column every cell is missing, which the header's warning says once.
    if (positions[kCost]) empty_costs.warn(*warnings);
    if (outcomes) outcomes->warn(*warnings);
    for (const NumberColumnCheck& check : checks) check.warn(*warnings);
  }
  return trials;
}

}  // namespace korvex
