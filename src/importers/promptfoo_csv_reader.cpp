/*
 * Reads promptfoo's CSV export as trials. Header cells that open with a bracket mark output
 * columns, and each nonempty cell under them in a later record becomes one trial whose verdict
 * comes from the cell's opening tag. The text counts as this format only when the first output
 * column of records[1] opens with a verdict; otherwise nothing is returned. Warnings report the
 * missing costs and any cells without a verdict.
 */
#include "importers/promptfoo_csv_reader.h"

#include <utility>

#include <fmt/format.h>

#include "importers/csv_reader.h"
#include "importers/promptfoo_reader.h"
#include "importers/reader_conventions.h"
#include "records/text_width.h"
#include "system/cancellation.h"

namespace korvex {

namespace {

// An output column: its position, the provider id in its header's brackets
// and the prompt label after them.
struct OutputColumn {
  std::size_t position;
  std::string provider_id;
  std::string prompt;
};

// For "[openai:gpt-4] my prompt", close is 13, so the provider id is "openai:gpt-4" and the prompt
// is "my prompt". For "[x]", close is 2 and the prompt is empty.
std::vector<OutputColumn> output_columns(const std::vector<std::string>& header) {
  std::vector<OutputColumn> columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string& cell = header[i];
    if (cell.empty() || cell.front() != '[') continue;
    // A cell is trimmed, so an empty label leaves the bracket last.
    std::size_t close = cell.find("] ");
    if (close == std::string::npos && cell.back() == ']') close = cell.size() - 1;
    // A close of 1 means empty brackets, which name no provider, so the cell is not an output
    // column.
    if (close == std::string::npos || close == 1) continue;
    columns.push_back({i, cell.substr(1, close - 1),
                       close + 2 < cell.size() ? cell.substr(close + 2) : std::string()});
  }
  return columns;
}

enum class Verdict { kPass, kFail, kError, kNone };

Verdict verdict_of(std::string_view cell) {
  if (cell.starts_with("[PASS]")) return Verdict::kPass;
  if (cell.starts_with("[FAIL]")) return Verdict::kFail;
  if (cell.starts_with("[ERROR]")) return Verdict::kError;
  return Verdict::kNone;
}

// What follows the verdict's line: the provider's output, which for an
// error is its message.
std::string output_text(std::string_view cell) {
  const std::size_t line_end = cell.find('\n');
  // With no line feed the cell holds only the verdict line, so there is no output.
  if (line_end == std::string_view::npos) return {};
  return std::string(trim_unicode_whitespace(cell.substr(line_end + 1)));
}

EvalTrial read_cell(const OutputColumn& column, std::string_view cell, Verdict verdict,
                    std::size_t row, std::size_t count) {
  EvalTrial trial;
  auto [provider, model] = split_provider_id(column.provider_id);
  // When split_provider_id yields no model, the whole bracketed id stands as the model.
  trial.model = model.empty() ? column.provider_id : std::move(model);
  trial.provider = provider.empty() ? std::string("unknown") : std::move(provider);
  std::optional<std::string> prompt;
  if (!column.prompt.empty()) prompt = column.prompt;
  set_configuration(trial, column.provider_id, std::move(prompt));
  // FAIL, ERROR and cells without a verdict all count as failed.
  trial.passed = verdict == Verdict::kPass;
  if (verdict == Verdict::kError) {
    trial.error_category = promptfoo_error_category(cell);
    if (std::string message = output_text(cell); !message.empty()) {
      trial.error_message = std::move(message);
    }
  }
  // count is the number of trials made so far, so ids run from 0 across all rows and columns. row
  // is the record index minus one, so every column of the first data record shares the task
  // "test-0".
  trial.trial_id = fmt::format("promptfoo-row-{}", count);
  trial.task_id = fmt::format("test-{}", row);
  return trial;
}

}  // namespace

std::optional<TrialList> read_promptfoo_csv(const std::vector<std::string_view>& records,
                                            const std::vector<std::string>& header,
                                            std::vector<std::string>* warnings) {
  const std::vector<OutputColumn> columns = output_columns(header);
  // Data starts at records[1]; records[0] is never read here.
  if (columns.empty() || records.size() < 2) return std::nullopt;
  // This split of records[1] is reused on the first pass of the loop, so it is not split twice.
  std::vector<std::string> cells = split_csv_line(records[1]);
  const OutputColumn& first = columns.front();
  if (first.position >= cells.size() || verdict_of(cells[first.position]) == Verdict::kNone) {
    return std::nullopt;
  }

  TrialList trials;
  std::size_t without_verdict = 0;
  for (std::size_t number = 1; number < records.size(); ++number) {
    throw_if_cancelled();
    if (number > 1) cells = split_csv_line(records[number]);
    for (const OutputColumn& column : columns) {
      // Short rows and empty cells yield no trial.
      if (column.position >= cells.size() || cells[column.position].empty()) continue;
      const std::string_view cell = cells[column.position];
      const Verdict verdict = verdict_of(cell);
      if (verdict == Verdict::kNone) ++without_verdict;
      trials.push_back(read_cell(column, cell, verdict, number - 1, trials.size()));
    }
  }
  // The warnings are only added when at least one trial was read.
  if (warnings != nullptr && !trials.empty()) {
    warnings->push_back(fmt::format(
        "promptfoo's CSV output holds no costs or token counts: its {} trials cost $0; export "
        "the results as JSON (promptfoo eval -o results.json) to read them",
        trials.size()));
    if (without_verdict > 0) {
      warnings->push_back(fmt::format(
          "{} of {} output cells begin with no [PASS], [FAIL] or [ERROR] and count as failed",
          without_verdict, trials.size()));
    }
  }
  return trials;
}

}  // namespace korvex
