#pragma once

// The reader of the system's own trial JSON.

#include <expected>
#include <string>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// Native trial JSON, parsed: a list of trial objects, or an object holding one
// under "trials". Fails on any other document shape. The document is taken by
// value so that the trials may take its members over.
std::expected<TrialList, std::string> read_native_document(boost::json::value document);

}  // namespace korvex
