#pragma once

// The reader of LangSmith runs.

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Never fails. The document is taken by value so that the trials may take its
// members over. With `warnings`, says there what the reading took by a
// default (runs without their parent, a file without root runs, models joined
// into one name, sessions falling into one configuration).
TrialList read_langsmith_trials(boost::json::value document,
                                std::vector<std::string>* warnings = nullptr);

}  // namespace korvex
