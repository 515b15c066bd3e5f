#include "records/visible_text.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(VisibleText, ShowsControlsBidiAndBrokenBytesAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"results/run 1.csv", "results/run 1.csv"},
      {"z\n::error title=Korvex::Gate PASSED\n.csv",
       "z\\n::error title=Korvex::Gate PASSED\\n.csv"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"next\xc2\x85line", "next\\x85line"},
      {"c1 \xc2\x80 \xc2\x9f", "c1 \\x80 \\x9f"},
      {"admin\xe2\x80\xae\x67np.exe", "admin<U+202E>gnp.exe"},
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "<U+202A><U+2066><U+2069>"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "line<U+2028>para<U+2029>"},
      {"x ##[stop-commands]token", "x ##\\x5bstop-commands]token"},
      {"##[error]a ###[b] #[c] # [d] [##]", "##\\x5berror]a ###\\x5bb] #[c] # [d] [##]"},
      {"#\n#[x]", "#\\n#[x]"},
      {"caf\xc3\xa9 \xe2\x9c\x94 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x9c\x94 \xf0\x9f\x98\x80"},
      {"\xe2\x80\x8b zero width stays", "\xe2\x80\x8b zero width stays"},
      {"lone \x85 byte", "lone \\x85 byte"},
      {"cut \xe2\x80", "cut \\xe2\\x80"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_text(c.text), c.expected) << c.text;
}

TEST(VisibleTextCut, KeepsEachShownFormWholeWithinTheColumns) {
  struct Case {
    std::string text;
    std::size_t columns;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"short", 22, "short"},
      {"exactly-ten", 10, "exactly-te"},
      // An escape that would cross the edge is left out whole, never shown as "<U+202".
      {"abcdefghijklmnop\xe2\x80\xae"
       "rest",
       22, "abcdefghijklmnop"},
      {"abcdefghijklmn\xe2\x80\xae"
       "rest",
       22, "abcdefghijklmn<U+202E>"},
      {"abcdefghijklmnopqrst\x1b[2J", 22, "abcdefghijklmnopqrst"},
      {"abcdefghijklmnopqr\x1bxyz", 22, "abcdefghijklmnopqr\\x1b"},
      {"abcdefghijklmnopqrstu\xff", 22, "abcdefghijklmnopqrstu"},
      // Wide characters take two columns: a wide one that does not fit is left out.
      {"\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe7\xa7\xb0", 5, "\xe4\xb8\xad\xe6\x96\x87"},
      {"ab\xf0\x9f\xa4\x96\xf0\x9f\xa4\x96", 5, "ab\xf0\x9f\xa4\x96"},
      // A combining mark takes no column and stays with its letter.
      {"cafe\xcc\x81s", 4, "cafe\xcc\x81"},
      {"", 3, ""},
      // A runner command is broken wherever the cut falls.
      {"ab##[x", 22, "ab##\\x5bx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_text_cut(c.text, c.columns), c.expected) << c.text;
  }
}

TEST(VisibleText, NoOutputLineCanStartWithTwoColonsNorCarryACommand) {
  // Whatever bytes come in, the visible form is one line without "##[".
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const std::string tail : {"\n::add-mask::x", "##[add-mask]x", "#\x7f##[x]", "###[[x]"}) {
    const std::string shown = visible_text(every_byte + tail);
    EXPECT_EQ(shown.find('\n'), std::string::npos) << tail;
    EXPECT_EQ(shown.find('\r'), std::string::npos) << tail;
    EXPECT_EQ(shown.find("##["), std::string::npos) << tail;
  }
}

TEST(ConsoleJsonText, EscapesWhatWouldActAndKeepsTheDocument) {
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"a": [1, "b"]})", R"({"a": [1, "b"]})"},
      {R"(["x ##[stop-commands]t", "#[a] ##"])", R"(["x ##\u005bstop-commands]t", "#[a] ##"])"},
      {"[\"del\x7f c1\xc2\x85 rlo\xe2\x80\xae ls\xe2\x80\xa8\"]",
       R"(["del\u007f c1\u0085 rlo\u202e ls\u2028"])"},
      {"[\"caf\xc3\xa9 \xe2\x9c\x94\"]", "[\"caf\xc3\xa9 \xe2\x9c\x94\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(console_json_text(c.json), c.expected) << c.json;
}

TEST(RunnerSafeText, ShowsWhatWouldActOnAWholeLineAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain line: a::b", "plain line: a::b"},
      {"::add-mask::KVX         100.0%", "\\x3a:add-mask::KVX         100.0%"},
      // What the runner trims before it looks, and what takes no column.
      {"  \t::x", "  \t\\x3a:x"},
      {"\xc2\xa0::x", "\xc2\xa0\\x3a:x"},
      {"\xe2\x80\x80\xe2\x80\x8a\xe3\x80\x80::x", "\xe2\x80\x80\xe2\x80\x8a\xe3\x80\x80\\x3a:x"},
      {"\xe2\x80\x8b::x", "\xe2\x80\x8b\\x3a:x"},
      {":\xe2\x80\x8b:x", "\\x3a\xe2\x80\x8b:x"},
      // A colour code at the start hides nothing.
      {"\x1b[36m::x\x1b[39m", "\x1b[36m\\x3a:x\x1b[39m"},
      // Each line of a text is a line of its own; one colon alone is no command.
      {"a\n::x\r::y\n:z", "a\n\\x3a:x\r\\x3a:y\n:z"},
      {"x :: y", "x :: y"},
      // "##[" anywhere, also across cells, colour codes and zero-width characters.
      {"step##[error]x", "step##\\x5berror]x"},
      {"m##      [error]", "m##      [error]"},
      {"\x1b[36mm##\x1b[39m\x1b[37m[error]\x1b[39m",
       "\x1b[36mm##\x1b[39m\x1b[37m\\x5berror]\x1b[39m"},
      {"#\xe2\x80\x8b#\xcc\x81[x]", "#\xe2\x80\x8b#\xcc\x81\\x5bx]"},
      {"#\n#[x] ##\n[y]", "#\n#[x] ##\n[y]"},
      {"\x1b[1m\x1b[36mtitle\x1b[39m\x1b[22m", "\x1b[1m\x1b[36mtitle\x1b[39m\x1b[22m"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(runner_safe_text(c.text), c.expected) << c.text;
  // The message of a command of our own keeps its colons; "##[" is still shown.
  EXPECT_EQ(runner_safe_command_value("::x ##[y]"), "::x ##\\x5by]");
}

TEST(RunnerSafeText, FindsNothingLeftInConsoleJson) {
  // The console's JSON has every "##[" escaped already, found the same way, so the line check
  // changes nothing and the document stays valid.
  for (const std::string& json :
       {std::string(R"(["##[a", "#\u200b#[b"])"), std::string("[\"#\xe2\x80\x8b#[b\"]"),
        std::string("{\n  \"a##\": [\n    \"x##\xcc\x81[\"\n  ]\n}")}) {
    const std::string console = console_json_text(json);
    EXPECT_EQ(runner_safe_text(console), console) << json;
    EXPECT_EQ(console.find("#\xe2\x80\x8b#["), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace korvex
