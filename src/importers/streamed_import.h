#pragma once

// Importing a large promptfoo results export result by result, in a fraction
// of the memory that building its whole document takes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/input_format.h"
#include "records/trial.h"

namespace korvex {

struct StreamedImport {
  // The trials; none when the text is left to the whole-text import.
  std::optional<TrialList> trials;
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
// (StreamedJsonDocument::open): its bytes are then unspecified when no trials
// come, and the whole-text import needs the text read again.
StreamedImport import_streamed(std::string_view text, InputFormat format,
                               bool release_input = false);

// Where import_streamed_into puts the trials it reads, one at a time, in
// order. What add() throws ends the import and reaches the caller.
class TrialSink {
 public:
  virtual ~TrialSink() = default;
  // About this many trials are to come in all (an estimate, made early).
  virtual void expect(std::size_t /*count*/) {}
  virtual void add(EvalTrial&& trial) = 0;
  // Whether the trials need their source_json (a sink that turns trials into
  // something without it spares the reader keeping it).
  virtual bool wants_sources() const { return true; }

 protected:
  TrialSink() = default;
  TrialSink(const TrialSink&) = default;
  TrialSink& operator=(const TrialSink&) = default;
};

// import_streamed handing the trials to `sink` as they are read instead of
// collecting them, for a caller that turns each into something else: true
// when they are the text's trials. False when the text is left to the
// whole-text import; the sink may have been given trials by then, which the
// caller discards. Where a reader takes a default for data it cannot find or
// read, it adds a warning to `warnings` when given, as import_eval_bytes
// does, and only when the trials are the text's.
bool import_streamed_into(std::string_view text, InputFormat format, bool release_input,
                          TrialSink& sink, std::vector<std::string>* warnings = nullptr);

}  // namespace korvex
