#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "pricing/catalog.h"
#include "records/trial.h"

// The OpenTelemetry reader and its attribute lookup.
namespace korvex {

// One trial per trace, one step per span that names a model. Never fails. The
// document is taken by value so that the trials may take its members over.
// A span that states usage but no cost is priced with `rates`, asked for
// only then; the models without a rate are warned in `warnings` when given.
TrialList read_otel_trials(boost::json::value document, RatesInForce& rates,
                           std::vector<std::string>* warnings = nullptr);

// The span's attribute `key`, as a copy: the span's own member of that name
// (whatever its value), else the member of an "attributes" object, else the
// decoded "value" of the first entry of an OTLP "attributes" list whose "key"
// is `key` and which has a "value". OTLP values are decoded from
// "stringValue", "intValue" (an integer or a text holding one), "doubleValue"
// and "boolValue"; any other value comes back as it is.
std::optional<boost::json::value> span_attribute(const boost::json::value& span,
                                                 std::string_view key);

}  // namespace korvex
