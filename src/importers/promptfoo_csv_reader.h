#pragma once

// The reader of promptfoo's CSV output (promptfoo eval -o output.csv), which
// the CSV reader hands the table to when its shape shows it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/trial.h"

namespace korvex {

// The trials of promptfoo's CSV output: the test's variables first, then one
// column per prompt and provider, headed "[provider id] prompt label", whose
// cells begin with [PASS], [FAIL] or [ERROR] and the score. One trial per
// filled output cell, read like a cell of the table export; a row whose
// output cells are all empty makes none. Nothing when the table is not of
// that shape: no such column, or its cell in the first data row begins with
// no verdict. `records` are the table's records, the header first, and
// `header` the header's cells. With `warnings`, says there that the output
// holds no costs, and counts cells that begin with no verdict.
std::optional<TrialList> read_promptfoo_csv(const std::vector<std::string_view>& records,
                                            const std::vector<std::string>& header,
                                            std::vector<std::string>* warnings);

}  // namespace korvex
