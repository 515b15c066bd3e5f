#include "ci/markdown_text.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(MarkdownText, EscapesOnlyWhatCanBreakTheDocument) {
  struct Case {
    const char* text;
    const char* markdown;
    const char* cell;
  };
  const Case cases[] = {
      {"gpt-4o mini (v2) **bold** é", "gpt-4o mini (v2) **bold** é", "gpt-4o mini (v2) **bold** é"},
      {"a|b", "a|b", "a\\|b"},
      {"line\r\nbreak\n| x |", "line  break | x |", "line  break \\| x \\|"},
      {"<!-- korvex-gate-report -->", "&lt;!-- korvex-gate-report --&gt;",
       "&lt;!-- korvex-gate-report --&gt;"},
      {"<img src=x onerror=alert(1)>&amp;", "&lt;img src=x onerror=alert(1)&gt;&amp;amp;",
       "&lt;img src=x onerror=alert(1)&gt;&amp;amp;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markdown_text(c.text), c.markdown) << c.text;
    EXPECT_EQ(markdown_table_cell(c.text), c.cell) << c.text;
  }
}

TEST(ChartLabel, KeepsLettersNumbersAndFewMarks) {
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"gpt-4o_mini v1.2", "gpt-4o_mini v1.2"},
      {"  claude: [fast] / cheap  ", "claude fast cheap"},
      {"a|b", "a b"},
      {"Modèle ٣ 日本", "Modèle ٣ 日本"},
      {"x\n\ty", "x y"},
      {"bad\xff"
       "byte",
       "bad byte"},
      {"!!!", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chart_label(c.name), c.label) << c.name;
}

}  // namespace
}  // namespace korvex
