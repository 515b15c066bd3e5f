#include "python/compact_json.h"

#include "records/float_json_writer.h"
#include "records/json_writer.h"

namespace korvex::python {

// Doubles as float_json_number_text writes them: shortest round-trip digits, from 1e-5 up to (not
// including) 1e16 in plain notation with at least one fraction digit, otherwise with an exponent;
// non-finite numbers as null.
void write_compact_json(std::string& out, const boost::json::value& value) {
  write_json_value(out, value, JsonLayout{float_json_number_text, false});
}

std::string compact_json_text(const boost::json::value& value) {
  std::string out;
  write_compact_json(out, value);
  return out;
}

}  // namespace korvex::python
