// The CSV reader and its pieces: nothing throws, records are trimmed and
// never blank, every record splits into at least one cell, and every trial
// read from a table comes from a cell of a record of it.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "importers/csv_reader.h"
#include "records/text_width.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::vector<std::string_view> records = nonblank_records(text);
  for (const std::string_view record : records) {
    fuzz::check(!record.empty(), "records are not blank");
    fuzz::check(trim_unicode_whitespace(record) == record, "records are trimmed", record);
    const std::vector<std::string> cells = split_csv_line(record);
    fuzz::check(!cells.empty(), "a record has at least one cell", record);
    for (const std::string& cell : cells) {
      fuzz::check(trim_unicode_whitespace(cell) == cell, "cells are trimmed", cell);
    }
    const std::string header = normalize_header(record);
    fuzz::check(
        header.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos,
        "a normalised header holds only a-z and 0-9", header);
  }
  const TrialList trials = read_csv_trials(text);
  // The header takes one record; every other record gives at most one trial per cell (a plain
  // table one per record, a promptfoo table one per prompt and provider column).
  std::size_t cells_after_header = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    cells_after_header += split_csv_line(records[i]).size();
  }
  fuzz::check(trials.size() <= cells_after_header || trials.empty(),
              "at most one trial per cell of a record after the header");
  return 0;
}
