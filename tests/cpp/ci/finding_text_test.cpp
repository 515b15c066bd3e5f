/*
 * Checks that format_finding renders one template in two forms. In the markdown form, Untrusted
 * names have their markdown characters escaped and "&#8203;" inserted after @ and #; in the plain
 * form, they appear unchanged. A FindingText passed as an argument is inserted in the matching
 * form, so nested findings keep both.
 */
#include "ci/finding_text.h"

#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(FindingText, NamesAreEscapedInMarkdownAndKeptInPlainText) {
  struct Case {
    const char* name;
    const char* markdown;
    const char* plain;
  };
  const Case cases[] = {
      {"gpt-4.1-mini", "**gpt-4.1-mini** success rate 80.0% is below the 85.0% threshold.",
       "gpt-4.1-mini success rate 80.0% is below the 85.0% threshold."},
      // Stars in the name neither end the bold nor vanish from the console.
      {"a**b", "**a\\*\\*b** success rate 80.0% is below the 85.0% threshold.",
       "a**b success rate 80.0% is below the 85.0% threshold."},
      {"model@v2 [x](y)",
       "**model@&#8203;v2 \\[x\\](y)** success rate 80.0% is below the 85.0% threshold.",
       "model@v2 [x](y) success rate 80.0% is below the 85.0% threshold."},
  };
  for (const Case& c : cases) {
    // The template's own ** stays as bold markdown and is dropped from the plain form. Only the
    // Untrusted argument is escaped; the plain strings "80.0" and "85.0" pass through unchanged.
    const FindingText finding = format_finding(
        "**{}** success rate {}% is below the {}% threshold.", Untrusted{c.name}, "80.0", "85.0");
    EXPECT_EQ(finding.markdown, c.markdown) << c.name;
    EXPECT_EQ(finding.plain, c.plain) << c.name;
  }
}

TEST(FindingText, NestedFindingsKeepTheirForms) {
  const FindingText label = format_finding("baseline **{}**", Untrusted{"#1"});
  const FindingText finding = format_finding("Regression vs {}: {}", label, "Accuracy fell.");
  EXPECT_EQ(finding.markdown, "Regression vs baseline **#&#8203;1**: Accuracy fell.");
  EXPECT_EQ(finding.plain, "Regression vs baseline #1: Accuracy fell.");
}

}  // namespace
}  // namespace korvex
