/*
 * Checks catalogue snapshots and signed catalogue feeds. verify_catalog_feed first checks the feed
 * document's fields and then the Ed25519 signature over the prefixed payload text. Only after that
 * does it Base64-decode the payload, parse it as JSON and pass it to validate_catalog_snapshot,
 * which checks every rate before reading any. decode_base64 serves two alphabets: URL-safe for the
 * feed's payload and signature, and standard for the compiled-in key. catalog_cache_path picks
 * where the verified feed lives from environment variables.
 */
#include "pricing/catalog_feed.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "pricing/fatal_assertion.h"
#include "records/json_text.h"
#include "records/number_text.h"
#include "system/environment.h"

namespace korvex {

namespace {

// Put before the payload text to form the signed message, so a signature made over the bare
// payload does not verify.
constexpr std::string_view signed_message_prefix = "korvex-catalog-v1.";
// A signature that is not Base64 and one that fails verification both give this same text.
constexpr std::string_view signature_failure =
    "Catalog feed signature is invalid. Refusing to use unsigned or tampered pricing data.";

constexpr std::uint8_t invalid_symbol = 0xFF;

enum class Base64Alphabet { Standard, UrlSafe };

std::array<std::uint8_t, 256> decode_table(Base64Alphabet alphabet) {
  std::array<std::uint8_t, 256> table{};
  // Every byte starts out invalid, "=" included, so padding is accepted only where decode_base64
  // strips it from the end.
  table.fill(invalid_symbol);
  const std::string_view symbols =
      alphabet == Base64Alphabet::UrlSafe
          ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
          : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    table[static_cast<unsigned char>(symbols[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

std::string invalid_symbol_text(std::uint8_t byte, std::size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

// Base64 with optional padding: trailing "=" are removed, every other
// character must belong to the alphabet, and the unused low bits of the last
// symbol must be zero. When the length leaves one symbol over, an invalid last
// byte is reported before any earlier one (it is usually a stray line end).
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text,
                                                                    Base64Alphabet alphabet) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const auto table = decode_table(alphabet);
  const auto symbol_at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };

  // A length that leaves one symbol over can never decode; testing that last byte first makes a
  // trailing stray character the reported error instead of "Invalid input length".
  if (text.size() % 4 == 1 && table[symbol_at(text.size() - 1)] == invalid_symbol) {
    return std::unexpected(invalid_symbol_text(symbol_at(text.size() - 1), text.size() - 1));
  }
  // Every symbol is mapped and checked before any byte is built, so the first invalid symbol from
  // the front is reported with its offset.
  std::vector<std::uint8_t> values(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    values[i] = table[symbol_at(i)];
    if (values[i] == invalid_symbol) return std::unexpected(invalid_symbol_text(symbol_at(i), i));
  }
  const std::size_t leftover = text.size() % 4;
  if (leftover == 1) return std::unexpected(fmt::format("Invalid input length: {}", text.size()));

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  const std::size_t whole = text.size() - leftover;
  for (std::size_t i = 0; i < whole; i += 4) {
    // Four 6-bit values make 24 bits, which are split into three bytes from the top.
    const std::uint32_t bits = (std::uint32_t{values[i]} << 18) |
                               (std::uint32_t{values[i + 1]} << 12) |
                               (std::uint32_t{values[i + 2]} << 6) | values[i + 3];
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
    out.push_back(static_cast<std::uint8_t>(bits));
  }
  if (leftover == 0) return out;

  // Two symbols carry one byte (4 unused bits), three carry two (2 unused bits).
  const std::size_t last = text.size() - 1;
  const std::uint8_t unused_mask = leftover == 2 ? 0x0F : 0x03;
  // Example: "QR" gives values 16 and 17, and 17 & 0x0F is 1, so it is rejected; "QQ" passes,
  // packs to 1040, and yields the single byte 65.
  if ((values[last] & unused_mask) != 0) {
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", symbol_at(last), last));
  }
  std::uint32_t bits = 0;
  // Packs the two or three leftover values; shifting right past the unused bits yields the bytes,
  // the cast keeping only the low eight bits.
  for (std::size_t i = whole; i < text.size(); ++i) bits = (bits << 6) | values[i];
  if (leftover == 2) {
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

bool is_catalog_version(const boost::json::value* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string_view text = value->get_string();
  // Only the form is checked (ten characters, dashes at positions 4 and 7, digits elsewhere), so
  // "0000-00-00" passes.
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_position = i == 4 || i == 7;
    const bool ok = dash_position ? text[i] == '-' : (text[i] >= '0' && text[i] <= '9');
    if (!ok) return false;
  }
  return true;
}

bool is_string_member(const boost::json::object& object, std::string_view key) {
  const auto* found = object.if_contains(key);
  return found != nullptr && found->is_string();
}

std::optional<double> finite_number_member(const boost::json::object& object,
                                           std::string_view key) {
  const auto number = json_number_value(object.if_contains(key));
  // A non-finite number (NaN or an infinity) is treated like a missing one.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

bool is_valid_snapshot_rate(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return false;
  if (!is_string_member(*object, "provider") || !is_string_member(*object, "model")) return false;
  const auto prompt = finite_number_member(*object, "promptUsdPerMillion");
  const auto completion = finite_number_member(*object, "completionUsdPerMillion");
  // The two prices must also be non-negative, while contextWindowTokens only has to be finite.
  return prompt && *prompt >= 0 && completion && *completion >= 0 &&
         finite_number_member(*object, "contextWindowTokens");
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Appends one path component the way a path join does: an empty base leaves
// the component alone, and no second separator is added.
std::string join_path(std::string base, std::string_view component) {
  // Example: "/data" and ".korvex" give "/data/.korvex", and "/data/" gives the same.
  if (base.empty()) return std::string(component);
  if (base.back() != '/') base.push_back('/');
  base.append(component);
  return base;
}

}  // namespace

std::expected<CatalogSnapshot, std::string> validate_catalog_snapshot(
    const boost::json::value& value) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::unexpected("Catalog snapshot must be an object.");
  const auto* version = object->if_contains("catalogVersion");
  if (!is_catalog_version(version)) {
    return std::unexpected("Catalog snapshot has an invalid catalogVersion (expected YYYY-MM-DD).");
  }
  const auto* rates = object->if_contains("rates");
  if (rates == nullptr || !rates->is_array() || rates->get_array().empty()) {
    return std::unexpected("Catalog snapshot contains no rates.");
  }
  const auto& elements = rates->get_array();
  // The index in the error counts from zero, so the first bad rate is "#0".
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!is_valid_snapshot_rate(elements[i])) {
      return std::unexpected(fmt::format("Catalog snapshot rate #{} is invalid.", i));
    }
  }

  CatalogSnapshot snapshot;
  snapshot.catalog_version = std::string(version->get_string());
  snapshot.rates.reserve(elements.size());
  for (const auto& element : elements) {
    // Every element passed the checks above, so each one reads as a rate.
    if (auto rate = rate_from_json(element)) snapshot.rates.push_back(std::move(*rate));
  }
  return snapshot;
}

std::expected<CatalogSnapshot, std::string> verify_catalog_feed(
    const boost::json::value& document) {
  return verify_catalog_feed(document, decode_feed_public_key());
}

std::expected<CatalogSnapshot, std::string> verify_catalog_feed(const boost::json::value& document,
                                                                const FeedPublicKey& public_key) {
  const auto* object = document.if_object();
  const auto* format = object ? object->if_contains("format") : nullptr;
  const auto* version = object ? object->if_contains("version") : nullptr;
  const auto* payload = object ? object->if_contains("payload") : nullptr;
  const auto* signature = object ? object->if_contains("signature") : nullptr;
  // Every condition must hold; a document that is not an object leaves all four pointers null and
  // fails here.
  const bool is_feed = format && format->is_string() && format->get_string() == "korvex-catalog" &&
                       json_number_value(version) == 1.0 && payload && payload->is_string() &&
                       signature && signature->is_string();
  if (!is_feed) return std::unexpected("Not a Korvex signed catalog feed.");

  const auto signature_bytes = decode_base64_unpadded(signature->get_string());
  // The decode error is dropped, so a malformed signature and a wrong one look the same to the
  // caller.
  if (!signature_bytes) return std::unexpected(std::string(signature_failure));

  const std::string_view payload_text = payload->get_string();
  std::string message(signed_message_prefix);
  message.append(payload_text);
  // The message is built from the payload's Base64 text, not its decoded bytes, so the check comes
  // before the payload is decoded or parsed.
  if (!verify_ed25519_signature(public_key, as_bytes(message), *signature_bytes)) {
    return std::unexpected(std::string(signature_failure));
  }

  const auto payload_bytes = decode_base64_unpadded(payload_text);
  if (!payload_bytes) return std::unexpected(payload_bytes.error());
  const auto snapshot = read_json_document(std::string_view(
      reinterpret_cast<const char*>(payload_bytes->data()), payload_bytes->size()));
  if (!snapshot) return std::unexpected(snapshot.error());
  return validate_catalog_snapshot(*snapshot);
}

FeedPublicKey decode_feed_public_key() {
  return decode_feed_public_key(feed_public_key_text());
}

FeedPublicKey decode_feed_public_key(std::string_view key_text) {
  // The key uses the standard alphabet with padding: 44 characters lose one "=" and leave 43
  // symbols, which are ten whole groups (30 bytes) plus three symbols (2 bytes), the 32 bytes
  // checked below.
  const auto bytes = decode_base64(key_text, Base64Alphabet::Standard);
  if (!bytes) fatal_assertion("official public key is valid base64");
  FeedPublicKey key{};
  if (bytes->size() != key.size()) fatal_assertion("official public key is 32 bytes");
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_base64_unpadded(
    std::string_view text) {
  return decode_base64(text, Base64Alphabet::UrlSafe);
}

std::string catalog_cache_path() {
  // A set KORVEX_HOME wins even when empty, and join_path then gives the bare relative
  // "catalog.json".
  if (const auto home = env_value("KORVEX_HOME")) return join_path(*home, "catalog.json");
  // HOME is tried before USERPROFILE; with neither set, the path is relative to the working
  // directory.
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    if (const auto home = env_value(variable)) {
      return join_path(join_path(*home, ".korvex"), "catalog.json");
    }
  }
  return join_path(join_path(".", ".korvex"), "catalog.json");
}

}  // namespace korvex
