#include "python/compact_json.h"

#include <cmath>

#include "python/text_forms.h"
#include "records/json_writer.h"

namespace korvex::python {

namespace {

// Shortest round-trip digits: from 1e-5 up to (not including) 1e16 in plain notation with at least
// one fraction digit, otherwise with an exponent; non-finite numbers as null.
void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += float_literal_text(value, -5);
}

}  // namespace

void write_compact_json(std::string& out, const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return;
    case boost::json::kind::int64:
      out += std::to_string(value.get_int64());
      return;
    case boost::json::kind::uint64:
      out += std::to_string(value.get_uint64());
      return;
    case boost::json::kind::double_:
      write_double(out, value.get_double());
      return;
    case boost::json::kind::string:
      write_json_string(out, value.get_string());
      return;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const boost::json::value& element : value.get_array()) {
        if (!first) out += ',';
        first = false;
        write_compact_json(out, element);
      }
      out += ']';
      return;
    }
    case boost::json::kind::object: {
      out += '{';
      bool first = true;
      for (const boost::json::key_value_pair& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, member.key());
        out += ':';
        write_compact_json(out, member.value());
      }
      out += '}';
      return;
    }
  }
}

std::string compact_json_text(const boost::json::value& value) {
  std::string out;
  write_compact_json(out, value);
  return out;
}

}  // namespace korvex::python
