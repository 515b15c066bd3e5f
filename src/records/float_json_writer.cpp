#include "records/float_json_writer.h"

#include <cmath>

#include "records/json_writer.h"
#include "records/number_text.h"

namespace korvex {

std::string float_json_number_text(double value) {
  if (!std::isfinite(value)) return "null";
  // Plain notation while the first digit's decimal exponent lies in [-5, 16).
  return float_literal_text(value, -5);
}

std::string to_float_json_text(const boost::json::value& value) {
  std::string out;
  write_json_value(out, value, JsonLayout{float_json_number_text, true});
  return out;
}

}  // namespace korvex
