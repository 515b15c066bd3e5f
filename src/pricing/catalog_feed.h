#pragma once

// The signed catalogue feed: catalogue snapshots and their validation, the
// feed document {"format", "version", "payload", "signature"} and its
// verification against the compiled-in Ed25519 key, the Base64 decoding the
// feed uses, and where the verified feed is cached on disk.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "pricing/rate.h"

namespace korvex {

// A dated catalogue: {"catalogVersion": "YYYY-MM-DD", "rates": [...]}.
struct CatalogSnapshot {
  std::string catalog_version;
  std::vector<ModelRate> rates;
};

using FeedPublicKey = std::array<std::uint8_t, 32>;

// Checks the snapshot's form (version "YYYY-MM-DD"; at least one rate; every
// rate an object with string "provider" and "model", finite non-negative
// "promptUsdPerMillion" and "completionUsdPerMillion" and a finite
// "contextWindowTokens") and reads its rates.
std::expected<CatalogSnapshot, std::string> validate_catalog_snapshot(
    const boost::json::value& value);

// Verifies a signed feed document with the compiled-in feed key, then decodes
// and validates its payload. The signature covers "korvex-catalog-v1."
// followed by the payload text exactly as the document holds it.
std::expected<CatalogSnapshot, std::string> verify_catalog_feed(const boost::json::value& document);

// The same with the given public key; the command line and the module always
// use the compiled-in key.
std::expected<CatalogSnapshot, std::string> verify_catalog_feed(const boost::json::value& document,
                                                                const FeedPublicKey& public_key);

// The compiled-in feed key as its 44-character standard Base64 text.
std::string_view feed_public_key_text();

// The compiled-in feed key. A key text that is not Base64 or not 32 bytes long
// is a fatal assertion.
FeedPublicKey decode_feed_public_key();
FeedPublicKey decode_feed_public_key(std::string_view key_text);

// Decodes URL-safe Base64 (RFC 4648 section 5) after removing any trailing
// "=". Errors: "Invalid symbol {byte}, offset {index}.", "Invalid last symbol
// {byte}, offset {index}." (unused bits not zero) and "Invalid input length:
// {length}".
std::expected<std::vector<std::uint8_t>, std::string> decode_base64_unpadded(std::string_view text);

// Strict Ed25519 verification (RFC 8032, SHA-512, no context): true only for a
// 32-byte key and a 64-byte signature whose key A and point R decode to curve
// points of large order, whose scalar S is below the group order, and for
// which the encoding of [S]B - [k]A equals R.
bool verify_ed25519_signature(std::span<const std::uint8_t> public_key,
                              std::span<const std::uint8_t> message,
                              std::span<const std::uint8_t> signature);

// $KORVEX_HOME/catalog.json when KORVEX_HOME is set (even empty), else
// $HOME/.korvex/catalog.json, else $USERPROFILE/.korvex/catalog.json, else
// ./.korvex/catalog.json.
std::string catalog_cache_path();

}  // namespace korvex
