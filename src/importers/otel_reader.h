#pragma once

#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

// The attribute lookup of the OpenTelemetry reader (read_otel_trials, declared
// in readers.h).
namespace korvex {

// The span's attribute `key`, as a copy: the span's own member of that name
// (whatever its value), else the member of an "attributes" object, else the
// decoded "value" of the first entry of an OTLP "attributes" list whose "key"
// is `key` and which has a "value". OTLP values are decoded from
// "stringValue", "intValue" (an integer or a text holding one), "doubleValue"
// and "boolValue"; any other value comes back as it is.
std::optional<boost::json::value> span_attribute(const boost::json::value& span,
                                                 std::string_view key);

}  // namespace korvex
