#include "ci/markdown_text.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

// Hostile names and the exact Markdown each becomes. On GitHub's rendered page each reads as the
// name itself: backslash escapes and entities show as their character, and "&#8203;" is an
// invisible zero-width space that keeps a mention, reference or address from being recognised.
TEST(MarkdownText, HostileNamesRenderAsPlainText) {
  struct Case {
    const char* text;
    const char* markdown;
  };
  const Case cases[] = {
      // Ordinary names read the same.
      {"gpt-4.1-mini", "gpt-4.1-mini"},
      {"claude_sonnet (v2)", "claude\\_sonnet (v2)"},
      {"Modèle 日本 v1.2", "Modèle 日本 v1.2"},
      // No link, image, footnote or autolink.
      {"[click](https://x)", "\\[click\\](https:&#8203;//x)"},
      {"![i](x.png)", "!\\[i\\](x.png)"},
      {"see www.evil.com", "see www&#8203;.evil.com"},
      {"WWW.Evil.com", "WWW&#8203;.Evil.com"},
      {"mailto:a@b.co", "mailto:a@&#8203;b.co"},
      // No emphasis, strikethrough, code span or math.
      {"**bold** _it_", "\\*\\*bold\\*\\* \\_it\\_"},
      {"~~gone~~", "\\~\\~gone\\~\\~"},
      {"`rm -rf`", "\\`rm -rf\\`"},
      {"$x^2$", "\\$x^2\\$"},
      {"ends in \\", "ends in \\\\"},
      // No mention or issue reference.
      {"model@v2", "model@&#8203;v2"},
      {"@octo/team", "@&#8203;octo/team"},
      {"fix #12", "fix #&#8203;12"},
      {"octo/repo#3", "octo/repo#&#8203;3"},
      {"GH-7 gh-8 GH-x", "GH-&#8203;7 gh-&#8203;8 GH-x"},
      // No HTML, no hidden marker, no line break; blanks at the ends keep the bold around it.
      {"<!-- korvex-gate-report -->", "&lt;!-- korvex-gate-report --&gt;"},
      {"<img src=x onerror=alert(1)>&amp;", "&lt;img src=x onerror=alert(1)&gt;&amp;amp;"},
      {"line\r\nbreak\tx", "line  break x"},
      // Other controls, bidirectional marks and broken bytes show visibly: an override cannot
      // turn the rest of a finding line around, nor an escape sequence colour anything.
      {"admin\xe2\x80\xae\x67np.exe ok", "admin&lt;U+202E&gt;gnp.exe ok"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "&lt;U+2066&gt;x&lt;U+2069&gt;"},
      {"\x1b[31mred\x7f", "\\\\x1b\\[31mred\\\\x7f"},
      {"next\xc2\x85line bad\xff", "next\\\\x85line bad\\\\xff"},
      {" padded ", "&#32;padded&#32;"},
      {"\n", "&#32;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_text(c.text), c.markdown) << c.text;
}

TEST(MarkdownText, TableCellsAlsoEscapeThePipe) {
  EXPECT_EQ(markdown_text("a|b"), "a|b");
  EXPECT_EQ(markdown_table_cell("a|b @c"), "a\\|b @&#8203;c");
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
