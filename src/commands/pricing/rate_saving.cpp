#include "commands/pricing/rate_saving.h"

#include <expected>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <boost/json/value.hpp>

#include "pricing/rate_upsert.h"
#include "records/console.h"
#include "records/file_io.h"
#include "records/json_text.h"
#include "records/os_error.h"

namespace korvex {
namespace {

// The entries the file holds: a top-level array, or the "rates" array of an
// object. Anything else is no pricing file, and saving over it would lose it.
std::expected<std::vector<boost::json::value>, std::string> existing_entries(
    const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::vector<boost::json::value>{};
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  auto document = read_json_document(strip_utf8_bom(std::string_view(*bytes)));
  if (!document) return std::unexpected(document.error());
  const boost::json::array* entries = document->if_array();
  if (const auto* object = document->if_object()) {
    if (const auto* rates = object->if_contains("rates")) entries = rates->if_array();
  }
  if (entries == nullptr) {
    return std::unexpected(
        "it is not a pricing file (a JSON array of rates, or an object with a \"rates\" array)");
  }
  return std::vector<boost::json::value>(entries->begin(), entries->end());
}

}  // namespace

bool save_rate_entry(const std::string& path, const boost::json::object& entry) {
  const auto existing = existing_entries(path);
  if (!existing) {
    print_error_line(style_text(
        fmt::format("Error: could not read existing {}: {}. The file was left unchanged.", path,
                    existing.error()),
        Style::Red));
    return true;
  }
  return write_json_array_file(path, upsert_rate_entry(*existing, entry));
}

}  // namespace korvex
