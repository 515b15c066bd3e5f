#pragma once

// The compact JSON text in which the module hands a core JSON value to Python: no white space,
// members in insertion order, non-ASCII unescaped, integers as digits and floating-point numbers
// always recognisable as such ("2.0", "1e16", "1.5e-7"), so that `json.loads` gives back the same
// number kinds. Non-finite numbers are written as null.

#include <string>

#include <boost/json/value.hpp>

namespace korvex::python {

void write_compact_json(std::string& out, const boost::json::value& value);
std::string compact_json_text(const boost::json::value& value);

}  // namespace korvex::python
