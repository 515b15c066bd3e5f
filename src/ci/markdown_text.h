#pragma once

// Untrusted texts (configuration names and ids, model names, descriptions) made safe for the
// Markdown report and the pull-request comment. On the rendered page the text reads the same, but
// it can create no link, emphasis, code span, HTML, @mention or issue reference, cannot end a
// table row or the bold around it, and cannot close the comment's hidden HTML marker.

#include <string>
#include <string_view>

namespace korvex {

// The text as inline Markdown:
// - carriage returns, line feeds and tabs become spaces; every other control character, the
//   bidirectional embeddings, overrides and isolates, and bytes that are not UTF-8 are shown
//   visibly (visible_text: "\x1b", "<U+202E>", "\xff"), so that a name cannot turn the rest of
//   its line around;
// - "&", "<" and ">" become "&amp;", "&lt;" and "&gt;";
// - "\", "`", "*", "_", "[", "]", "~" and "$" get a backslash (they would start emphasis, code,
//   links, strikethrough or math);
// - GitHub's references are broken with an invisible zero-width space, "&#8203;": after every "@"
//   (mentions, e-mail addresses), after every "#" (issue references), after the "-" of "GH-"
//   before a digit, between ":" and "/" (web addresses) and between "www" and ".";
// - a blank at the very start or end becomes "&#32;", so that the bold around a name holds.
// A text without any of these comes back byte for byte.
std::string markdown_text(std::string_view text);

// markdown_text with every "|" escaped as "\|", for a table cell.
std::string markdown_table_cell(std::string_view text);

// A configuration name as a quadrant-chart point label: every character that is not a Unicode
// letter or number, a space, ".", "-" or "_" becomes a space, then blanks are collapsed to single
// spaces and trimmed. May be empty. Markdown does not apply inside the chart's code block, and
// what is left can start nothing in the chart's own syntax.
std::string chart_label(std::string_view name);

}  // namespace korvex
