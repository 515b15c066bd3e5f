#pragma once

// The reader of promptfoo results and table exports.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "records/json_stream.h"
#include "records/trial.h"

namespace korvex {

// promptfoo results (a list, or the list under "results", bare or nested one
// level deeper) or a table export ("table"."body"). Never fails. The document
// is taken by value so that the trials may take its members over.
TrialList read_promptfoo_trials(boost::json::value document);

// The trials of a table export's body rows: one per output cell.
TrialList read_promptfoo_table(const boost::json::array& body);

// The fields of a result that the reader reads, for a reader that builds
// only those (StreamedJsonDocument::read_fields): "score" and "testCase"
// whole and lasting, the rest member by member.
const JsonFieldTree& promptfoo_result_fields();

// Reads the results of one export into trials. A result's "score" and
// "testCase" move into the trial's metadata, which is made in
// `metadata_storage` (an arena shared by the trials of one import, say).
// The few configurations an export holds are made once each and copied.
class PromptfooResultReader {
 public:
  explicit PromptfooResultReader(boost::json::storage_ptr metadata_storage = {})
      : metadata_storage_(std::move(metadata_storage)) {}

  // The trial of one result (a member of the results list) at `position`.
  EvalTrial read(boost::json::value& result, std::size_t position);

  // The same from the fields of the result, as promptfoo_result_fields()
  // takes them.
  EvalTrial read(std::span<JsonField> fields, std::size_t position);

 private:
  // The members of a trial that its provider id and prompt give.
  struct Configuration {
    std::string provider_id;
    std::optional<std::string> prompt_ref;
    EvalTrial parts;
  };

  void set_configuration(EvalTrial& trial, std::string provider_id,
                         std::optional<std::string> prompt_ref);

  boost::json::storage_ptr metadata_storage_;
  std::vector<Configuration> configurations_;
  // Where the last result's configuration was found: results tend to come
  // grouped by configuration or cycling through them.
  std::size_t last_ = 0;
  std::vector<JsonField> fields_;
};

// Splits a promptfoo provider id "provider:model[:rest]" into its provider
// and model parts; an id without ":" belongs to the provider "promptfoo".
std::pair<std::string, std::string> split_provider_id(std::string_view provider_id);

}  // namespace korvex
