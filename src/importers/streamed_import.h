#pragma once

// Importing a large promptfoo results export result by result, in a fraction
// of the memory that building its whole document takes.

#include <optional>
#include <string_view>

#include "importers/input_format.h"
#include "records/trial.h"

namespace korvex {

struct StreamedImport {
  // The trials; none when the text is left to the whole-text import.
  std::optional<TrialList> trials;
  // Whether pages of the text were handed back: its bytes are then
  // unspecified, and the whole-text import needs the text read again.
  bool input_released = false;
};

// The trials that importing `text` as `format` (auto or promptfoo) gives, read
// one result at a time: from a results export (one JSON document with its
// results under "results" or "results"."results") with simdjson as the
// tokenizer, or from JSON Lines one line at a time. `text` must be followed
// in memory by json_stream_padding readable bytes. No trials for any other
// format or shape, nor for a text whose reading it cannot vouch for (invalid
// JSON or UTF-8 included): the caller then imports the text the usual way,
// which gives its result or its error message. Trials come only from valid
// UTF-8, so they are also what importing the text as bytes gives.
//
// With `release_input`, the pages of a text in a heap buffer of its own are
// handed back to the kernel as the results are read
// (StreamedJsonDocument::open).
StreamedImport import_streamed(std::string_view text, InputFormat format,
                               bool release_input = false);

}  // namespace korvex
