#pragma once

// Untrusted texts (configuration names and ids, descriptions, messages) made safe for the
// Markdown report and the pull-request comment: a name must not be able to end a table row,
// inject HTML or close the comment's hidden HTML marker. Texts without the characters below come
// back byte for byte.

#include <string>
#include <string_view>

namespace korvex {

// Carriage returns and line feeds become spaces; "&", "<" and ">" become "&amp;", "&lt;" and
// "&gt;".
std::string markdown_text(std::string_view text);

// markdown_text with every "|" escaped as "\|", for a table cell.
std::string markdown_table_cell(std::string_view text);

// A configuration name as a quadrant-chart point label: every character that is not a Unicode
// letter or number, a space, ".", "-" or "_" becomes a space, then blanks are collapsed to single
// spaces and trimmed. May be empty.
std::string chart_label(std::string_view name);

}  // namespace korvex
