#pragma once

// Text from outside (paths, words, option values, environment values, names,
// API messages) made safe to quote in a message or a report line.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// The text with every character that could start a line of its own or
// reorder what follows shown visibly, so that quoted text can never forge a
// line or a command (a CI runner reads a line beginning with "::" as a
// command, and "##[name]" anywhere in a line too) nor turn the rest of a line
// around:
// - C0 controls as "\n", "\r", "\t" or "\x1b" (two lower-case hex digits),
//   DEL as "\x7f", the C1 controls U+0080..U+009F as "\x80".."\x9f";
// - the bidirectional embeddings, overrides and isolates (U+202A..U+202E,
//   U+2066..U+2069) and the line and paragraph separators (U+2028, U+2029)
//   as "<U+202E>";
// - the "[" of "##[" as "\x5b", so that the runner finds no command in it;
// - a byte that is not part of well-formed UTF-8 as "\xff".
// Everything else, including other non-ASCII text, is unchanged.
std::string visible_text(std::string_view text);

// A JSON document written by our JSON writers, for the console: the same
// document, with the characters that its strings may hold raw and that a
// terminal or a CI runner would act on written as JSON escapes: DEL, the C1
// controls, the characters visible_text shows by code point ("\u202e") and
// the "[" of "##[" ("\u005b", found as runner_safe_text finds it, so that the
// console's line check finds nothing left to change). Reading it back gives
// the same values.
std::string console_json_text(std::string_view json);

// The visible text of the longest start of the text whose visible form fits
// in `columns` terminal columns (display_width): what a table shows of a name
// cut to its column. A character's shown form ("<U+202E>", "\x1b") is kept
// whole or left out whole, never split.
std::string visible_text_cut(std::string_view text, std::size_t columns);

// Whole lines as they go to standard output or standard error, made safe for a
// CI runner whatever pieces they were built from: a GitHub runner obeys a line
// that begins with "::" once it has trimmed the white space .NET trims (ASCII
// white space, U+00A0, U+2000..U+200A, U+3000, ...), and "##[name]" anywhere
// in a line. The text may hold several lines (split at LF and CR). Characters
// that take no column (zero-width and format characters, controls) and ANSI
// escape sequences (colours) count for nothing in either check, so neither a
// colour code nor a zero-width space hides a command. Shown visibly:
// - the "[" of "##[" as "\x5b";
// - the first ":" of a "::" that begins a line as "\x3a".
// Everything else is unchanged; a text without either comes back as it is.
std::string runner_safe_text(std::string_view text);

// runner_safe_text for the message of a workflow command of our own, which
// follows "::name::" on its line: only "##[" is shown visibly.
std::string runner_safe_command_value(std::string_view text);

}  // namespace korvex
