#pragma once

// The watch status file: the record `watch --status-file` leaves at its end,
// saying whether the followed evaluation ran to completion, and the reader
// that refuses to save stopped or partial runs as baselines.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "analysis/early_stop.h"

namespace korvex {

struct WatchStatus {
  bool complete = false;
  EarlyStopAction action = EarlyStopAction::Continue;
  std::uint64_t candidate_trials = 0;
  std::string finished_at;  // ISO 8601 UTC with milliseconds and "Z"
};

// A run is complete only when the wrapped command ended by itself with exit
// status 0, was never sent SIGTERM, and the final action is CONTINUE.
bool watch_run_complete(EarlyStopAction action, bool command_completed, int exit_code);

// The file's content: {"complete", "action", "candidateTrials", "finishedAt"}
// in that order, pretty-printed, with a final line break.
std::string watch_status_text(const WatchStatus& status);

// Writes the status file when a path is given, replacing any earlier file
// whole (the readers never see half a document). `exit_code` only counts when
// `command_completed`. Fails with "Could not write status file {}: {}" (the
// path shown with visible_text, and why), for the caller to report.
std::expected<void, std::string> write_watch_status(const std::optional<std::string>& status_path,
                                                    EarlyStopAction action,
                                                    std::uint64_t candidate_trials,
                                                    bool command_completed, int exit_code);

// The value of the status document's member "complete", whatever its type;
// nothing when the document is not an object with that member. Fails with
// "Status file not found: {}." when the file cannot be read as UTF-8 text and
// "Could not parse status file: {}." when it is not JSON (the path shown with
// visible_text, as in the write failure).
std::expected<std::optional<boost::json::value>, std::string> read_status_complete(
    const std::string& path);

}  // namespace korvex
