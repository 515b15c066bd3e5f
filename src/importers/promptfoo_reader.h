#pragma once

// The reader of promptfoo results and table exports.

#include <string>
#include <string_view>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// promptfoo results (a list, or the list under "results", bare or nested one
// level deeper) or a table export ("table"."body"). Never fails. The document
// is taken by value so that the trials may take its members over.
TrialList read_promptfoo_trials(boost::json::value document);

// The trials of a table export's body rows: one per output cell.
TrialList read_promptfoo_table(const boost::json::array& body);

// Splits a promptfoo provider id "provider:model[:rest]" into its provider
// and model parts; an id without ":" belongs to the provider "promptfoo".
std::pair<std::string, std::string> split_provider_id(std::string_view provider_id);

}  // namespace korvex
