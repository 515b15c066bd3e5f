#pragma once

// The reader of Braintrust experiment records.

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Never fails. The document is taken by value so that the trials may take its
// members over. With `warnings`, says there what the reading of spans took by
// a default (spans without their root, models joined into one name).
TrialList read_braintrust_trials(boost::json::value document,
                                 std::vector<std::string>* warnings = nullptr);

}  // namespace korvex
