#pragma once

// The reader of the system's own trial JSON.

#include <expected>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Native trial JSON, parsed: a list of trial objects, an object holding one
// under "trials", or one trial object alone (a JSON Lines file of one line).
// Fails on any other document shape, and on a list none of whose elements
// holds a member a trial is read from (carries_trial_member): such a list is
// no trials, and reading it would invent a failed trial for every element.
// The document is taken by value so that the trials may take its members
// over. With `notes`, the values read by a default are tallied there.
std::expected<TrialList, std::string> read_native_document(boost::json::value document,
                                                           TrialReadingNotes* notes = nullptr);

// Whether the object holds a member a trial's figures are read from: its
// configuration (configId, configName), model, passed, cost (costUsd),
// tokens (promptTokens, completionTokens) or task (taskId), in either
// spelling the reader takes; or its trialId, a name no other tool's export
// uses.
bool carries_trial_member(const boost::json::object& object);

// The refusal of a document read as native trials whose elements hold no
// trial member, saying what its first element looks like: a neighbour of an
// export Korvex knows (DeepEval's metric cache, OpenTelemetry metrics or log
// records) by name and what to read instead, else the members it holds.
std::string no_trial_member_message(const boost::json::value& first);

// The warnings for what `notes` tallied, appended to `warnings`: passed
// values Korvex does not recognise, and cost and token members holding text
// that is not read as a number.
void add_reading_warnings(const TrialReadingNotes& notes, std::vector<std::string>& warnings);

}  // namespace korvex
