#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "records/trial.h"

// The readers that import_eval_data hands an export to, one per format. The
// readers that take a document take it by value: the dispatcher moves its
// parsed document in, so a reader may move members out of it into trials.
namespace korvex {

using TrialList = std::vector<EvalTrial>;

// Native trial JSON: a list of trial objects, or an object holding one under
// "trials". Fails on invalid JSON and on any other document shape.
std::expected<TrialList, std::string> read_native_trials(std::string_view text);
std::expected<TrialList, std::string> read_native_document(boost::json::value document);

// promptfoo results and table exports. Never fail.
TrialList read_promptfoo_trials(boost::json::value document);
TrialList read_promptfoo_table(const boost::json::array& body);

// Splits a promptfoo provider id "provider:model[:rest]" into its provider
// and model parts; an id without ":" belongs to the provider "promptfoo".
std::pair<std::string, std::string> split_provider_id(std::string_view provider_id);

TrialList read_braintrust_trials(boost::json::value document);
TrialList read_deepeval_trials(boost::json::value document);
TrialList read_csv_trials(std::string_view text);
TrialList read_langsmith_trials(boost::json::value document);
TrialList read_otel_trials(boost::json::value document);

}  // namespace korvex
