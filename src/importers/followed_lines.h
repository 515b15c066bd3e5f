#pragma once

// Reading a JSON Lines export line by line while it grows, so that the trials
// read from the lines so far are the trials the whole file gives at that
// point.

#include <cstddef>
#include <string>
#include <string_view>

#include "importers/input_format.h"
#include "records/trial.h"

namespace korvex {

// The format of a JSON Lines export is decided once, from its first line
// that holds a JSON value or a CSV header (or by the format given), as format
// detection decides it for the whole file; every line is then read by that
// format's reader.
//
// Formats whose trial is one line (native trials, promptfoo, DeepEval
// results) are read line by line, each line once; their trials come in
// order, and synthetic ids are numbered by the line's position among the
// file's records, as in the whole file. Formats that spread a trial over
// several lines (OpenTelemetry spans, LangSmith runs and their child runs,
// Braintrust rows with their spans and merge rows, CSV rows under their
// header) are read again whole whenever lines have been added: a trial may
// still change as its later lines arrive, so the trials read replace all
// trials given before. A file whose first non-blank line opens a JSON value
// that the line does not close (pretty-printed documents) is read whole too,
// its format decided from the whole text so far as for a whole file (or as
// given); while its last document is incomplete, the trials stay as before.
class FollowedLines {
 public:
  // `format` as given; auto decides from the first line.
  explicit FollowedLines(InputFormat format) : format_(format) {}

  // Takes one complete line, without its line feed. Blank lines are passed
  // over; a line its reader cannot read is passed over too.
  void add_line(std::string_view line);

  struct Update {
    // The trials replace every trial given before (a format read whole).
    bool restart = false;
    TrialList trials;
  };

  // The trials read since the last call (or all trials, with restart).
  Update take();

  // The format read; auto until it has been decided.
  InputFormat format() const { return format_; }

 private:
  bool decide(std::string_view line);
  void read_record_line(std::string_view line);

  InputFormat format_;
  bool decided_ = false;
  bool whole_ = false;
  // JSON documents over several lines: every line is kept as it is.
  bool documents_ = false;
  // Records (non-blank lines) read so far: the next one's position.
  std::size_t position_ = 0;
  // The lines kept for a format read whole, and whether lines came since the
  // last reading.
  std::string text_;
  bool grown_ = false;
  TrialList pending_;
};

}  // namespace korvex
