/*
 * Records how a watched evaluation ended and reads that record back. write_watch_status decides
 * completeness with watch_run_complete, stamps the current time, serialises the WatchStatus as
 * pretty JSON and replaces the file whole. read_status_complete loads the file, requires valid
 * UTF-8 and JSON, and hands back the raw "complete" value so that the caller judges its type.
 */
#include "ci/watch_status.h"

#include <fmt/format.h>

#include <boost/json/object.hpp>

#include "records/dates.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/file_io.h"
#include "system/file_write.h"

namespace korvex {

bool watch_run_complete(EarlyStopAction action, bool command_completed, int exit_code) {
  // A stop, or any nonzero exit even from a finished command, leaves the run incomplete.
  return command_completed && exit_code == 0 && action == EarlyStopAction::Continue;
}

std::string watch_status_text(const WatchStatus& status) {
  boost::json::object object;
  object["complete"] = status.complete;
  object["action"] = to_text(status.action);
  object["candidateTrials"] = status.candidate_trials;
  object["finishedAt"] = status.finished_at;
  std::string text = to_json_text(object, true);
  text += '\n';
  return text;
}

std::expected<void, std::string> write_watch_status(const std::optional<std::string>& status_path,
                                                    EarlyStopAction action,
                                                    std::uint64_t candidate_trials,
                                                    bool command_completed, int exit_code) {
  // Without a path nothing is written and the call succeeds.
  if (!status_path) return {};
  const WatchStatus status{watch_run_complete(action, command_completed, exit_code), action,
                           candidate_trials, now_iso_text()};
  const auto written = replace_file_contents(*status_path, watch_status_text(status));
  if (written) return {};
  return std::unexpected(fmt::format("Could not write status file {}: {}",
                                     visible_text(*status_path), written.error()));
}

std::expected<std::optional<boost::json::value>, std::string> read_status_complete(
    const std::string& path) {
  const auto bytes = read_file_bytes(path);
  // A missing file and one that is not UTF-8 get the same message.
  if (!bytes || !is_valid_utf8(*bytes)) {
    return std::unexpected(fmt::format("Status file not found: {}.", visible_text(path)));
  }
  // No byte-order mark is removed: a status file never carries one, so a
  // file that does is not one this system wrote.
  auto document = read_json_document(*bytes);
  if (!document) {
    return std::unexpected(fmt::format("Could not parse status file: {}.", visible_text(path)));
  }
  const boost::json::object* object = document->if_object();
  // Valid JSON of another shape is not an error: without the member the result is nullopt.
  if (object == nullptr) return std::nullopt;
  const auto found = object->find("complete");
  if (found == object->end()) return std::nullopt;
  // Returned whatever its type, so "complete": "yes" comes back as a string.
  return std::optional<boost::json::value>(found->value());
}

}  // namespace korvex
