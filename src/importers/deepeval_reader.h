#pragma once

// The reader of DeepEval test results.

#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Never fails. The document is taken by value so that the trials may take its
// members over. With `warnings`, says there when test cases take the default
// model because neither they nor the test run name one.
TrialList read_deepeval_trials(boost::json::value document,
                               std::vector<std::string>* warnings = nullptr);

}  // namespace korvex
