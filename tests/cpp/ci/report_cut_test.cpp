#include "ci/report_cut.h"

#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

constexpr const char* kSummaryNote =
    "\n---\n*The rest of this report was cut here to fit GitHub's size limit for a step summary. "
    "The full report is in the `--report` file when one was written.*";

// A report of exactly `size` bytes: a title, then lines of 99 "x" and a line feed, then a last
// line without one.
std::string report_of(std::size_t size) {
  std::string report = "## Report\n";
  while (report.size() + 100 < size) report += std::string(99, 'x') + "\n";
  report += std::string(size - report.size(), 'y');
  return report;
}

TEST(StepSummaryReport, FitsGitHubsLimitWithItsLineFeed) {
  // The summary entry is the report and a line feed: at the limit nothing is cut.
  const std::string at_limit = report_of(kMaxStepSummaryBytes - 1);
  EXPECT_EQ(step_summary_report(at_limit), at_limit);

  const std::string over = report_of(kMaxStepSummaryBytes);
  const std::string cut = step_summary_report(over).value();
  EXPECT_LE(cut.size() + 1, kMaxStepSummaryBytes);
  ASSERT_TRUE(cut.ends_with(kSummaryNote));
  const std::string kept = cut.substr(0, cut.size() - std::string(kSummaryNote).size());
  EXPECT_TRUE(over.starts_with(kept));
  EXPECT_TRUE(kept.ends_with(std::string(99, 'x') + "\n"));
  EXPECT_GT(kept.size(), kMaxStepSummaryBytes - 1000);
}

TEST(StepSummaryReport, NoteStandsUnderAHeadingWhoseItemsWereCut) {
  // One violation longer than the whole limit: the heading stays, and the note right under it
  // says the rest was cut, so the empty list never reads as "no violations".
  const std::string kept = "## 📊 Korvex Gate Report — ❌ **FAILED**\n\n### ❌ Gate Violations\n";
  const std::string report = kept + "- **" + std::string(kMaxStepSummaryBytes, 'n') +
                             "** success rate 0.0% is below the 85.0% threshold.\n\n"
                             "### 📈 Model Efficiency Matrix\n";
  EXPECT_EQ(step_summary_report(report), kept + kSummaryNote);
}

TEST(StepSummaryReport, CountsWhatEarlierCommandsOfTheStepWrote) {
  // 700 kB already in the file: the report is cut so that the file stays within 1 MiB.
  const std::size_t existing = 700 * 1000;
  const std::string report = report_of(kMaxStepSummaryBytes);
  const std::string cut = step_summary_report(report, existing).value();
  EXPECT_LE(existing + cut.size() + 1, kMaxStepSummaryBytes);
  EXPECT_GT(existing + cut.size() + 1, kMaxStepSummaryBytes - 100);
  ASSERT_TRUE(cut.ends_with(kSummaryNote));
  EXPECT_TRUE(report.starts_with(cut.substr(0, cut.size() - std::string(kSummaryNote).size())));

  // A report that fits beside what is there is appended whole.
  const std::string small = report_of(1000);
  EXPECT_EQ(step_summary_report(small, kMaxStepSummaryBytes - 1001), small);

  // Room for the note and its line feed only: the note alone.
  const std::size_t note_only = kMaxStepSummaryBytes - std::string(kSummaryNote).size() - 1;
  EXPECT_EQ(step_summary_report(small, note_only), kSummaryNote);

  // Not even the note fits, or the file is already past the limit: nothing.
  EXPECT_EQ(step_summary_report(small, note_only + 1), std::nullopt);
  EXPECT_EQ(step_summary_report(small, kMaxStepSummaryBytes), std::nullopt);
  EXPECT_EQ(step_summary_report(small, 2 * kMaxStepSummaryBytes), std::nullopt);
}

TEST(CutToFit, CountsTheLimitInTheGivenUnit) {
  // "é" is two bytes and one UTF-16 code unit.
  const std::string text = "éé\néé\nend";
  EXPECT_EQ(cut_to_fit(text, 10, SizeUnit::Utf16CodeUnits, "!"), text);
  EXPECT_EQ(cut_to_fit(text, 10, SizeUnit::Bytes, "!"), "éé\n!");
  EXPECT_EQ(cut_to_fit(text, 2, SizeUnit::Bytes, "!"), "!");
}

}  // namespace
}  // namespace korvex
