/*
 * Tests console output and file reading. Colour is decided from NO_COLOR, FORCE_COLOR, CI and the
 * terminal in that order of precedence, and the first answer is kept for the whole process.
 * Styling wraps text in escape codes and reopens the outer style after nested spans. Printed lines
 * are escaped so that no line can act as a CI runner command. A failed write to standard output is
 * held until it is taken, and nothing is written while it is held.
 */
#include "system/console.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/environment.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace korvex {
namespace {

// The escape byte that opens every SGR sequence in the expected strings.
const std::string ESC = "\x1b";

using testing::capture_fd;
using testing::EnvGuard;

// The cases show the rule: a non-empty, valid UTF-8 NO_COLOR turns colour off. Otherwise a
// non-empty FORCE_COLOR turns it on, even "0". Otherwise any CI, even an empty one, turns it on.
// Otherwise colour needs a terminal whose TERM is not "dumb". A TERM that is not UTF-8 counts as
// unset.
TEST(ColorDecision, FollowsTheVariablesInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> no_color, force_color, term, ci;
    bool terminal;
    bool expected;
  };
  const std::optional<std::string> unset;
  const std::vector<Case> cases = {
      {"nothing set, not a terminal", unset, unset, unset, unset, false, false},
      {"terminal without TERM", unset, unset, unset, unset, true, true},
      {"terminal with xterm", unset, unset, "xterm-256color", unset, true, true},
      {"terminal with dumb TERM", unset, unset, "dumb", unset, true, false},
      {"dumb TERM on a terminal, CI empty", unset, unset, "dumb", "", true, true},
      {"TERM not UTF-8 on a terminal", unset, unset, "\xFF", unset, true, true},
      {"CI empty, not a terminal", unset, unset, unset, "", false, true},
      {"CI true", unset, unset, unset, "true", false, true},
      {"NO_COLOR beats FORCE_COLOR", "1", "1", unset, unset, true, false},
      {"NO_COLOR beats CI", "yes", unset, unset, "true", false, false},
      {"empty NO_COLOR is absent", "", unset, unset, unset, true, true},
      {"NO_COLOR not UTF-8 is absent", "\xC3", unset, unset, "1", false, true},
      {"FORCE_COLOR 0 still forces", unset, "0", unset, unset, false, true},
      {"empty FORCE_COLOR is absent", unset, "", unset, unset, false, false},
      {"FORCE_COLOR not UTF-8 is absent", unset, "\x80", unset, unset, false, false},
      {"FORCE_COLOR with dumb terminal", unset, "1", "dumb", unset, true, true},
  };
  for (const auto& c : cases) {
    const ColorEnvironment environment{c.no_color, c.force_color, c.term, c.ci, c.terminal};
    // The case name goes into the failure message, so a failing row can be told from the others.
    EXPECT_EQ(decide_color(environment), c.expected) << c.name;
  }
}

// The variables are set to flip whatever the first call chose. If the second call still agrees,
// the decision was cached rather than read again.
TEST(ColorDecision, IsTakenOncePerProcess) {
  const bool first = use_color();
  // Variables that would now decide the other way are not read again.
  const EnvGuard no_color("NO_COLOR", first ? "1" : "");
  const EnvGuard force_color("FORCE_COLOR", first ? "" : "1");
  EXPECT_EQ(use_color(), first);
  // style_text follows the cached decision: red opens with 31 and closes with 39, the default
  // foreground.
  EXPECT_EQ(style_text("x", Style::Red), first ? ESC + "[31mx" + ESC + "[39m" : "x");
}

// Under a colour style, each colour reset inside the text is replaced by the outer opener. For
// example, red over "a", green, "b", reset, "c" yields red a green b red c reset. Under bold, an
// inner unbold is kept and followed by the bold opener, and colour resets are left untouched.
TEST(ApplyStyle, WrapsAndReopensNestedStyles) {
  struct Case {
    const char* name;
    std::string text;
    Style style;
    bool color;
    std::string expected;
  };
  const std::string red = ESC + "[31m", green = ESC + "[32m", yellow = ESC + "[33m",
                    reset = ESC + "[39m";
  const std::string bold = ESC + "[1m", unbold = ESC + "[22m";
  const std::vector<Case> cases = {
      {"colour off keeps escapes byte for byte", red + "a" + reset, Style::Green, false,
       red + "a" + reset},
      {"empty text", "", Style::Red, true, red + reset},
      {"nested green inside red", "a" + green + "b" + reset + "c", Style::Red, true,
       red + "a" + green + "b" + red + "c" + reset},
      {"every closing code replaced", "x" + reset + "y" + reset, Style::Yellow, true,
       yellow + "x" + yellow + "y" + yellow + reset},
      {"bold reopens after inner unbold", "a" + bold + "b" + unbold + "c", Style::Bold, true,
       bold + "a" + bold + "b" + unbold + bold + "c" + unbold},
      {"bold leaves colour resets alone", "a" + reset, Style::Bold, true,
       bold + "a" + reset + unbold},
      {"grey", "note", Style::Grey, true, ESC + "[90mnote" + reset},
      {"cyan", "h", Style::Cyan, true, ESC + "[36mh" + reset},
      {"blue", "h", Style::Blue, true, ESC + "[34mh" + reset},
      {"magenta", "h", Style::Magenta, true, ESC + "[35mh" + reset},
      {"white", "h", Style::White, true, ESC + "[37mh" + reset},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply_style(c.text, c.style, c.color), c.expected) << c.name;
}

TEST(PrintLine, WritesWholeLinesToTheirStreams) {
  // print_line adds the line feed itself, so the empty line still comes out as a lone line feed.
  const std::string out = capture_fd(STDOUT_FILENO, [] {
    print_line("first \xE2\x9C\x94");
    print_line("");
    flush_output();
  });
  EXPECT_EQ(out, "first \xE2\x9C\x94\n\n");
  const std::string err = capture_fd(STDERR_FILENO, [] { print_error_line("warning"); });
  EXPECT_EQ(err, "warning\n");
}

TEST(PrintLine, EveryLineOfBothStreamsPassesTheRunnerCheck) {
  // Pieces that are harmless alone form commands once they stand side by side in a line.
  const std::string cell = "m##";
  const std::string out = capture_fd(STDOUT_FILENO, [&] {
    print_line("::add-mask::KVX" + std::string("   100.0%"));
    // The "##" comes from the cell and the "[" from the next piece, so the check has to run on the
    // joined line.
    print_line(cell + "[error]x");
    print_json_document(R"({"a": "##[x"})");
  });
  EXPECT_EQ(out, "\\x3a:add-mask::KVX   100.0%\nm##\\x5berror]x\n{\"a\": \"##\\u005bx\"}\n");
  const std::string err =
      capture_fd(STDERR_FILENO, [] { print_error_line("\xe3\x80\x80::error::x\n::y"); });
  EXPECT_EQ(err, "\xe3\x80\x80\\x3a:error::x\n\\x3a:y\n");
}

TEST(PrintLine, CarriesOnAfterAClosedPipe) {
  // The Python host ignores SIGPIPE, so a closed reader shows up as EPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Pending stdio output is flushed before the descriptor is swapped, so earlier bytes do not go
  // into the dead pipe.
  std::fflush(nullptr);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  print_line("nobody reads this");
  flush_output();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::signal(SIGPIPE, previous);
  // Writing goes on after the EPIPE, because that failure was not recorded as a held error.
  const std::string out = capture_fd(STDOUT_FILENO, [] { print_line("still writing"); });
  EXPECT_EQ(out, "still writing\n");
  // A closed pipe is the reader's choice (`| head`), not a failure of the command.
  EXPECT_EQ(take_output_write_error(), 0);
}

// Output that cannot be written (a full disk) is kept as an error for the command to report,
// and nothing more is written until it has been taken: the reader would get output with a gap.
TEST(PrintLine, KeepsTheFirstWriteErrorOfStandardOutput) {
  // Every write to /dev/full fails with ENOSPC.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  std::fflush(nullptr);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
  print_line("lost");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // While the error is held, even a good descriptor receives nothing.
  const std::string skipped = capture_fd(STDOUT_FILENO, [] { print_line("after the failure"); });
  EXPECT_EQ(skipped, "");
  EXPECT_EQ(take_output_write_error(), ENOSPC);
  // Taking the error clears it, so a second take gives 0 and writing resumes.
  EXPECT_EQ(take_output_write_error(), 0);
  const std::string out = capture_fd(STDOUT_FILENO, [] { print_line("written again"); });
  EXPECT_EQ(out, "written again\n");
}

TEST(FileIo, ReadsFilesPipesAndReportsErrno) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/korvex_file_io_test.txt";
  std::string content(200000, 'x');
  // A mark at the end of the file is returned as it is, because reading does no stripping.
  content += "\xEF\xBB\xBF end";
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }
  EXPECT_EQ(read_file_bytes(path), content);
  std::remove(path.c_str());

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "piped", 5), 5);
  ::close(fds[1]);
  EXPECT_EQ(read_file_bytes("/dev/fd/" + std::to_string(fds[0])), "piped");
  ::close(fds[0]);

  EXPECT_EQ(read_file_bytes(dir + "/korvex-no-such-file"), std::unexpected(ENOENT));
  EXPECT_EQ(read_file_bytes(dir), std::unexpected(EISDIR));
  // The path has an embedded NUL, which is refused with EINVAL rather than cut short at the NUL.
  EXPECT_EQ(read_file_bytes(std::string("/dev/null\0x", 11)), std::unexpected(EINVAL));

  // The text is the system message followed by "(os error N)".
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

// Only one leading mark is removed. A second mark, a mark at the end and a cut-off mark all stay.
TEST(FileIo, StripsOneLeadingBom) {
  EXPECT_EQ(strip_utf8_bom(std::string("\xEF\xBB\xBF{}")), "{}");
  EXPECT_EQ(strip_utf8_bom(std::string_view("\xEF\xBB\xBF\xEF\xBB\xBF{}")), "\xEF\xBB\xBF{}");
  EXPECT_EQ(strip_utf8_bom("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  EXPECT_EQ(strip_utf8_bom("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace korvex
