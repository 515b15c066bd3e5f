#pragma once

// Input files the readers would misread, refused with a message that names
// the file and says what to do: text in an encoding other than UTF-8, and a
// file with nothing in it.

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// "{path} is UTF-16 text; Korvex reads UTF-8 (convert it, e.g. iconv -f
// UTF-16 -t UTF-8)", or the same for UTF-32, when the bytes begin with a
// UTF-16 or UTF-32 byte-order mark (FF FE, FE FF, FF FE 00 00, 00 00 FE FF),
// as spreadsheet programs and PowerShell write them; nullopt otherwise. Read
// as UTF-8, such text is a file of NUL bytes that every reader takes for
// data.
std::optional<std::string> foreign_encoding_message(std::string_view path, std::string_view bytes);

// Whether the text holds nothing but Unicode white space.
bool is_blank_text(std::string_view text);

// "{path} is empty".
std::string empty_file_message(std::string_view path);

}  // namespace korvex
