#pragma once

// Input files the readers would misread, refused with a message that names
// the file and says what it is and what to do: text in an encoding other than
// UTF-8, archives and other binary files, and a file with nothing in it.

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The refusal of a file whose bytes are no UTF-8 text, naming the file and
// saying what it looks like; nullopt for UTF-8 text (a byte-order mark
// allowed). In the order tested:
// - a UTF-16 or UTF-32 byte-order mark (FF FE, FE FF, FF FE 00 00,
//   00 00 FE FF), as spreadsheet programs and PowerShell write them: "{path}
//   is UTF-16 text; Korvex reads UTF-8 (convert it, e.g. iconv -f UTF-16 -t
//   UTF-8)";
// - a zip or gzip signature: "{path} is a zip archive, not an evaluation
//   export: unpack it first";
// - a NUL byte anywhere: the file is binary;
// - a byte that is not valid UTF-8 (a file saved as Windows-1252): its offset,
//   and how to convert the file.
// Read as UTF-8, any of these is taken for data by some reader (a zip archive
// holding a comma and a line feed reads as a CSV table).
std::optional<std::string> unreadable_file_message(std::string_view path, std::string_view bytes);

// Whether the text holds nothing but Unicode white space.
bool is_blank_text(std::string_view text);

// "{path} is empty".
std::string empty_file_message(std::string_view path);

}  // namespace korvex
