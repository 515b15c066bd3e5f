/*
 * Cuts a Markdown report to a limit in bytes or UTF-16 code units, keeping whole lines from the
 * top and ending with a note. step_summary_report works out the room left in a step summary file
 * and passes it, with a fixed note, to cut_to_fit.
 */
#include "ci/report_cut.h"

#include "records/text_width.h"

namespace korvex {
namespace {

constexpr std::string_view kSummaryCutNote =
    "\n---\n*The rest of this report was cut here to fit GitHub's size limit for a step summary. "
    "The full report is in the `--report` file when one was written.*";

constexpr std::string_view kClosingFence = "```\n";

std::size_t size_in(SizeUnit unit, std::string_view text) {
  return unit == SizeUnit::Bytes ? text.size() : utf16_length(text);
}

bool is_fence_line(std::string_view line) {
  return line.starts_with("```");
}

}  // namespace

std::string cut_to_fit(std::string text, std::size_t limit, SizeUnit unit, std::string_view note) {
  if (size_in(unit, text) <= limit) return text;
  // Fence and note are reserved before any line is counted: a limit of 100 with a 30-unit note
  // leaves 66 for lines.
  const std::size_t reserved = size_in(unit, note) + kClosingFence.size();
  const std::size_t budget = limit > reserved ? limit - reserved : 0;
  std::size_t kept = 0;
  std::size_t used = 0;
  bool inside_fence = false;
  bool kept_inside_fence = false;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string::npos) break;
    const std::string_view line(text.data() + start, newline - start);
    used += size_in(unit, line) + 1;
    if (used > budget) break;
    // Fence lines toggle the state, so an odd number of kept fence lines means the cut falls
    // inside a block.
    if (is_fence_line(line)) inside_fence = !inside_fence;
    kept = newline + 1;
    kept_inside_fence = inside_fence;
    start = newline + 1;
  }
  text.resize(kept);
  if (kept_inside_fence) text += kClosingFence;
  text += note;
  return text;
}

std::optional<std::string> step_summary_report(std::string_view report, std::size_t existing) {
  // append_step_summary adds a line feed, which counts towards the limit too.
  if (existing >= kMaxStepSummaryBytes) return std::nullopt;
  const std::size_t limit = kMaxStepSummaryBytes - existing - 1;
  // A report that fits is returned whole, even when the note alone would not fit.
  if (report.size() > limit && limit < kSummaryCutNote.size()) return std::nullopt;
  return cut_to_fit(std::string(report), limit, SizeUnit::Bytes, kSummaryCutNote);
}

}  // namespace korvex
