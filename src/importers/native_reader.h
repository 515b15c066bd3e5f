#pragma once

// The reader of the system's own trial JSON.

#include <expected>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Native trial JSON, parsed: a list of trial objects, or an object holding one
// under "trials". Fails on any other document shape. The document is taken by
// value so that the trials may take its members over. With `notes`, the
// values read by a default are tallied there.
std::expected<TrialList, std::string> read_native_document(boost::json::value document,
                                                           TrialReadingNotes* notes = nullptr);

// The warnings for what `notes` tallied, appended to `warnings`: passed
// values Korvex does not recognise, and cost and token members holding text
// that is not read as a number.
void add_reading_warnings(const TrialReadingNotes& notes, std::vector<std::string>& warnings);

}  // namespace korvex
