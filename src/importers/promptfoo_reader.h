#pragma once

// The reader of promptfoo results and table exports.

#include <cstddef>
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

// The trial of one result (a member of the results list) at `position`; its
// "score" and "testCase" move into the trial's metadata, which is made in
// `metadata_storage` (an arena shared by the trials of one import, say).
EvalTrial read_promptfoo_result(boost::json::value& result, std::size_t position,
                                boost::json::storage_ptr metadata_storage = {});

// The fields of a result that the reader reads, for a reader that builds
// only those (StreamedJsonDocument::read_fields): "score" and "testCase"
// whole and lasting, the rest member by member.
const JsonFieldTree& promptfoo_result_fields();

// read_promptfoo_result from the fields of the result (as
// promptfoo_result_fields() takes them); the values of "score" and
// "testCase" move into the metadata.
EvalTrial read_promptfoo_fields(std::span<JsonField> fields, std::size_t position,
                                boost::json::storage_ptr metadata_storage = {});

// Splits a promptfoo provider id "provider:model[:rest]" into its provider
// and model parts; an id without ":" belongs to the provider "promptfoo".
std::pair<std::string, std::string> split_provider_id(std::string_view provider_id);

}  // namespace korvex
