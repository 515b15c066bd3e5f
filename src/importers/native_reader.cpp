#include "importers/native_reader.h"

#include <utility>

#include <fmt/format.h>

#include "records/visible_text.h"

namespace korvex {

namespace {

TrialList read_trial_elements(boost::json::array& elements, TrialReadingNotes* notes) {
  TrialList trials;
  trials.reserve(elements.size());
  for (boost::json::value& element : elements) {
    trials.push_back(trial_from_json(std::move(element), notes));
  }
  return trials;
}

}  // namespace

std::expected<TrialList, std::string> read_native_document(boost::json::value document,
                                                           TrialReadingNotes* notes) {
  if (boost::json::array* elements = document.if_array()) {
    return read_trial_elements(*elements, notes);
  }
  if (boost::json::object* object = document.if_object()) {
    if (boost::json::value* trials = object->if_contains("trials")) {
      if (boost::json::array* elements = trials->if_array()) {
        return read_trial_elements(*elements, notes);
      }
    }
  }
  return std::unexpected(std::string(
      "Unrecognized evaluation trial format. Expected an array of EvalTrial objects or a "
      "supported framework export."));
}

void add_reading_warnings(const TrialReadingNotes& notes, std::vector<std::string>& warnings) {
  if (const auto& passed = notes.unrecognised_passed; passed.count > 0) {
    warnings.push_back(fmt::format(
        "{} trials have a passed value Korvex does not recognise (first: \"{}\"); Korvex reads "
        "true, false, 1, 0 and the texts \"true\", \"false\" (any case), \"1\" and \"0\", and "
        "counts any other text as passed unless it is empty",
        passed.count, visible_text(passed.first)));
  }
  for (const auto& [member, tally] : notes.unread_numbers) {
    warnings.push_back(fmt::format(
        "{} of {} trials have a {} that is not a plain number (first: \"{}\", read as {})",
        tally.count, notes.trials, member, visible_text(tally.first), tally.read_as));
  }
}

}  // namespace korvex
