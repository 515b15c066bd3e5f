#include "commands/pricing/rate_saving.h"

#include <expected>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "pricing/rate_upsert.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/file_io.h"
#include "system/file_write.h"
#include "system/os_error.h"

namespace korvex {
namespace {

// The entries the file holds: a top-level array, or the "rates" array of an
// object. Anything else is no pricing file, and saving over it would lose it.
std::expected<std::vector<boost::json::value>, std::string> existing_entries(
    const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return std::vector<boost::json::value>{};
  if (auto refusal = device_input_refusal(path)) return std::unexpected(std::move(*refusal));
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

std::expected<void, std::string> save_rate_entry(const std::string& path,
                                                 const boost::json::object& entry) {
  const auto existing = existing_entries(path);
  if (!existing) {
    return std::unexpected(
        fmt::format("Error: could not read existing {}: {}. The file was left unchanged.",
                    visible_text(path), existing.error()));
  }
  // One pretty-printed JSON array (no final line break), replacing the file whole.
  const std::vector<boost::json::value> entries = upsert_rate_entry(*existing, entry);
  std::string text;
  write_json_text(text, boost::json::value(boost::json::array(entries.begin(), entries.end())),
                  true);
  // The last safe point: once the file is replaced, the command reports it.
  throw_if_cancelled();
  if (const auto written = replace_file_contents(path, text); !written) {
    return std::unexpected(
        fmt::format("Error: could not write {}: {}", visible_text(path), written.error()));
  }
  return {};
}

}  // namespace korvex
