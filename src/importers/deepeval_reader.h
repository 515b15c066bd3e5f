#pragma once

// The reader of DeepEval test results.

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Never fails. The document is taken by value so that the trials may take its
// members over.
TrialList read_deepeval_trials(boost::json::value document);

}  // namespace korvex
