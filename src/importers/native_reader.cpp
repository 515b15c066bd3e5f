#include "importers/native_reader.h"

#include <utility>

namespace korvex {

namespace {

TrialList read_trial_elements(boost::json::array& elements) {
  TrialList trials;
  trials.reserve(elements.size());
  for (boost::json::value& element : elements) trials.push_back(trial_from_json(std::move(element)));
  return trials;
}

}  // namespace

std::expected<TrialList, std::string> read_native_document(boost::json::value document) {
  if (boost::json::array* elements = document.if_array()) return read_trial_elements(*elements);
  if (boost::json::object* object = document.if_object()) {
    if (boost::json::value* trials = object->if_contains("trials")) {
      if (boost::json::array* elements = trials->if_array()) return read_trial_elements(*elements);
    }
  }
  return std::unexpected(std::string(
      "Unrecognized evaluation trial format. Expected an array of EvalTrial objects or a "
      "supported framework export."));
}

}  // namespace korvex
