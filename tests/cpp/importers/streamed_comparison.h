#pragma once

// What the differential tests of the streamed imports share: a buffer with
// the streamed reader's padding, and the check that the whole-text import
// of the same bytes reads the trials a streamed import read.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "records/json_stream.h"
#include "records/json_writer.h"
#include "records/trial.h"
#include "trial_printing.h"

namespace korvex {

// The bytes in a buffer with the streamed reader's padding after them.
inline std::string padded(std::string_view bytes) {
  std::string copy;
  copy.reserve(bytes.size() + json_stream_padding);
  copy.assign(bytes);
  return copy;
}

// The trials as JSON Lines, in their written form.
inline std::string written(const TrialList& trials) {
  std::string out;
  for (const EvalTrial& trial : trials) {
    out += to_json_text(boost::json::value(trial_to_json(trial)), false);
    out += '\n';
  }
  return out;
}

// The whole-text import of `bytes` reads the `streamed` trials, and writes
// them alike: equal records may still hold numbers of different kinds, and a
// source kept as text is written as the object it parses into.
inline ::testing::AssertionResult whole_text_reads(std::string_view bytes, InputFormat format,
                                                   const TrialList& streamed) {
  const auto whole = import_eval_bytes(bytes, format);
  if (!whole) return ::testing::AssertionFailure() << "read what fails: " << whole.error();
  if (*whole != streamed) {
    return ::testing::AssertionFailure() << "trials differ:\n"
                                         << written(*whole) << "vs\n"
                                         << written(streamed);
  }
  if (written(*whole) != written(streamed)) {
    return ::testing::AssertionFailure() << "written trials differ";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace korvex
