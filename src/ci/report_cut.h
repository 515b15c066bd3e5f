#pragma once

// The Markdown report cut to the size GitHub accepts where it is shown: the pull-request comment
// and the job's step summary.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// The largest step summary GitHub accepts from one step, in bytes.
inline constexpr std::size_t kMaxStepSummaryBytes = 1024 * 1024;

enum class SizeUnit { Utf16CodeUnits, Bytes };

// The text when it fits the limit; otherwise its longest run of whole lines that fits beside a
// closing code fence (when the cut falls inside one) and the note, followed by them. The note
// stands where the cut is, so a heading whose items were all cut is followed by it directly.
std::string cut_to_fit(std::string text, std::size_t limit, SizeUnit unit, std::string_view note);

// The report as one run appends it to the step summary: cut so that it fits GitHub's limit
// together with the line feed that append_step_summary adds, with a note that the rest of the
// report was cut.
std::string step_summary_report(std::string_view report);

}  // namespace korvex
