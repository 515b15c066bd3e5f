#pragma once

// Helpers shared by the fuzz targets: splitting an input into parts, checks
// that stop the run with a message, and a value comparison that tells number
// kinds apart only where the JSON text can.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include <boost/json/value.hpp>

namespace korvex::fuzz {

// Ends the run with a report that libFuzzer records as a crash, so that the
// input is saved and minimised like any other finding. The message goes
// where sanitizer reports go, which stays visible when libFuzzer discards
// the target's own standard error (-close_fd_mask).
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::string message = std::string("*** invariant broken: ") + what;
  if (!detail.empty()) message.append("\n    ").append(detail);
  __sanitizer_report_error_summary(message.c_str());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of the text between separator bytes; always at least one.
inline std::vector<std::string_view> split_parts(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The first byte of the input as a selector in [0, count), the rest as text.
inline std::size_t take_selector(std::string_view& text, std::size_t count) {
  if (text.empty()) return 0;
  const auto selector = static_cast<unsigned char>(text.front()) % count;
  text.remove_prefix(1);
  return selector;
}

inline bool is_number(const boost::json::value& v) {
  return v.is_int64() || v.is_uint64() || v.is_double();
}

// Deep equality where members must also come in the same order, and numbers
// are equal when their values are: JSON text cannot tell 1.0 from 1.
inline bool same_json(const boost::json::value& a, const boost::json::value& b) {
  if (is_number(a) && is_number(b)) {
    if (a.is_double() || b.is_double()) return a.to_number<double>() == b.to_number<double>();
    if (a.is_int64() && b.is_int64()) return a.get_int64() == b.get_int64();
    if (a.is_uint64() && b.is_uint64()) return a.get_uint64() == b.get_uint64();
    // One int64 and one uint64: equal only when the int64 is non-negative.
    const std::int64_t i = a.is_int64() ? a.get_int64() : b.get_int64();
    const std::uint64_t u = a.is_uint64() ? a.get_uint64() : b.get_uint64();
    return i >= 0 && static_cast<std::uint64_t>(i) == u;
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case boost::json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_json(x[i], y[i])) return false;
      }
      return true;
    }
    case boost::json::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      if (x.size() != y.size()) return false;
      auto j = y.begin();
      for (auto i = x.begin(); i != x.end(); ++i, ++j) {
        if (i->key() != j->key() || !same_json(i->value(), j->value())) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace korvex::fuzz
