#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/trial.h"

// The CSV reader and its pieces: a table with a header row whose columns are
// found by name through lists of accepted aliases.
namespace korvex {

// One trial per data row. Never fails. With `warnings`, says there where a
// default stands in for data the table does not hold in a form it reads: no
// outcome column (every row fails), no cost column (every row costs $0), a
// header of one cell that holds ";" or a tab (another separator), empty cost
// cells ($0), outcome cells that are no word it reads (failed), cost and
// token cells that are not plain numbers (read by their leading digits).
TrialList read_csv_trials(std::string_view text, std::vector<std::string>* warnings = nullptr);

// The non-blank records of the text, in order: each without a trailing
// carriage return and trimmed of Unicode white space. Records end at line
// feeds outside double quotes, so a quoted cell may span lines. A quote still
// open at the end of the text cannot close a cell: from the record where it
// opened, line feeds end records again.
std::vector<std::string_view> nonblank_records(std::string_view text);

// The cells of one record, each trimmed after its quotes are removed; at
// least one cell. Commas inside double quotes belong to the cell, "" inside
// quotes is one quote, and a quote left open runs to the end of the record.
std::vector<std::string> split_csv_line(std::string_view line);

// The text lower-cased (full Unicode mapping) and reduced to a-z and 0-9.
std::string normalize_header(std::string_view text);

// The position of the first header equal to the first alias (normalized)
// that any header matches.
std::optional<std::size_t> find_header(const std::vector<std::string_view>& aliases,
                                       const std::vector<std::string>& headers);

}  // namespace korvex
