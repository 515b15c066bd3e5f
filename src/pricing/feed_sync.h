#pragma once

// Refreshing the catalogue cache from a signed feed fetched over HTTP(S) or
// read from a local file.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "pricing/catalog_feed.h"

namespace korvex {

// What a sync checks the feed with and how long a download may take.
struct FeedSyncSettings {
  FeedPublicKey public_key = decode_feed_public_key();
  std::chrono::milliseconds timeout{15000};  // the whole exchange, redirects included
  std::chrono::milliseconds connect_timeout{30000};
};

// Fetches the feed when the source starts with "http://" or "https://" (in
// any letter case), else reads it from the file the source names; verifies
// it; and stores the whole feed document, pretty-printed, as the catalogue
// cache (catalog_cache_path), replacing the old cache only once the new one
// is complete. Gives the verified snapshot, or one message: "Catalog download
// failed: HTTP {status} from {source}", "Catalog download failed: {reason}",
// "Catalog feed file not found: {source}", a JSON reader's error, the feed
// verification's message or an operating-system error. Credentials and the
// query of a source URL never appear in a message. Nothing is written on
// failure.
std::expected<CatalogSnapshot, std::string> sync_catalog_feed(std::string_view source);

// The same with other settings; the command line always uses the defaults.
std::expected<CatalogSnapshot, std::string> sync_catalog_feed(std::string_view source,
                                                              const FeedSyncSettings& settings);

}  // namespace korvex
