#pragma once

// The Markdown report cut to the size GitHub accepts where it is shown: the pull-request comment
// and the job's step summary.

#include <cstddef>
#include <optional>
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

// The report as one run appends it to a step summary file that already holds `existing` bytes
// (written by earlier commands of the same step; GitHub drops the whole summary of a step whose
// file passes the limit): cut so that the file, with the line feed that append_step_summary adds,
// stays within the limit, with a note that the rest of the report was cut. Nothing when not even
// the note fits.
std::optional<std::string> step_summary_report(std::string_view report, std::size_t existing = 0);

}  // namespace korvex
