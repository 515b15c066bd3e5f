/*
 * Refreshes the catalogue cache from a feed: the source is classified by its scheme, then either
 * downloaded through the HTTP client or read as a local file, and in both cases parsed as one JSON
 * document. The document is handed to verify_catalog_feed with the settings' public key, and only
 * a verified document is written to the cache path. Each stage returns an error text instead of
 * throwing, and the first failure ends the sync. Source texts in messages pass through redact_url.
 */
#include "pricing/feed_sync.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <boost/json/value.hpp>

#include "net/http_client.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/url_text.h"
#include "system/file_io.h"
#include "system/file_write.h"
#include "system/os_error.h"

namespace korvex {
namespace {

bool is_network_source(std::string_view source) {
  std::string prefix(source.substr(0, 8));
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefix.starts_with("https://") || prefix.starts_with("http://");
}

std::expected<boost::json::value, std::string> download_feed(std::string_view source,
                                                             const FeedSyncSettings& settings) {
  HttpRequest request;
  request.url = std::string(source);
  request.timeout = settings.timeout;
  request.connect_timeout = settings.connect_timeout;
  const auto response = http_request(request);
  if (!response) {
    return std::unexpected(fmt::format("Catalog download failed: {}", response.error()));
  }
  // Any status from 400 up is a failure, even when the body would parse as JSON.
  if (response->status >= 400) {
    return std::unexpected(fmt::format("Catalog download failed: HTTP {} from {}", response->status,
                                       redact_url(source)));
  }
  auto document = read_json_document(response->body);
  if (!document) {
    return std::unexpected(fmt::format("Catalog download failed: {}", document.error()));
  }
  return document;
}

std::expected<boost::json::value, std::string> read_feed_file(std::string_view source) {
  const auto bytes = read_file_bytes(std::string(source));
  if (!bytes) {
    return std::unexpected(fmt::format("Catalog feed file not found: {}", redact_url(source)));
  }
  return read_json_document(*bytes);
}

// Writes the feed document as the new cache; the previous cache stays whole
// until the new one is complete.
std::expected<void, std::string> store_in_cache(const boost::json::value& document) {
  const std::string path = catalog_cache_path();
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent, and then no directory is created.
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(os_error_text(error.value()));
  }
  return replace_file_contents(path, to_json_text(document, true));
}

}  // namespace

std::expected<CatalogSnapshot, std::string> sync_catalog_feed(std::string_view source) {
  return sync_catalog_feed(source, FeedSyncSettings{});
}

std::expected<CatalogSnapshot, std::string> sync_catalog_feed(std::string_view source,
                                                              const FeedSyncSettings& settings) {
  const auto document =
      is_network_source(source) ? download_feed(source, settings) : read_feed_file(source);
  if (!document) return std::unexpected(document.error());
  // Verification runs before anything is stored, so a feed with a bad signature or content never
  // reaches the cache.
  auto snapshot = verify_catalog_feed(*document, settings.public_key);
  if (!snapshot) return std::unexpected(snapshot.error());
  // The stored text is the whole feed document, not only the snapshot, so a later read can verify
  // it again.
  if (auto stored = store_in_cache(*document); !stored) return std::unexpected(stored.error());
  return snapshot;
}

}  // namespace korvex
