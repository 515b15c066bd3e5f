#pragma once

// Signing catalog feeds in tests: Base64url text, an Ed25519 key pair made
// with OpenSSL, and feed documents signed with it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "pricing/catalog_feed.h"
#include "records/json_writer.h"

namespace korvex::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Base64 with the URL-safe alphabet and no padding.
inline std::string base64url(const Bytes& data) {
  static constexpr char symbols[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t byte : data) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(symbols[(bits >> count) & 0x3F]);
    }
  }
  if (count > 0) out.push_back(symbols[(bits << (6 - count)) & 0x3F]);
  return out;
}

inline std::string base64url(std::string_view text) {
  return base64url(bytes_of(text));
}

// An Ed25519 key pair made from a 32-byte seed.
class FeedKey {
 public:
  explicit FeedKey(const Bytes& seed)
      : seed_(seed),
        key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()),
             EVP_PKEY_free) {
    std::size_t length = public_key_.size();
    EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &length);
  }
  // A key generated for the test run: what it signs verifies only with its
  // own public key.
  static FeedKey random() {
    Bytes seed(32);
    RAND_bytes(seed.data(), static_cast<int>(seed.size()));
    return FeedKey(seed);
  }

  const Bytes& seed() const { return seed_; }
  const FeedPublicKey& public_key() const { return public_key_; }

  Bytes sign(const Bytes& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    Bytes signature(64);
    std::size_t length = signature.size();
    EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size());
    return signature;
  }

 private:
  Bytes seed_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  FeedPublicKey public_key_{};
};

// A feed document of the given format and version members (JSON member text
// such as R"("version":1)"), payload and signature.
inline std::string feed_document(std::string_view format_member, std::string_view version_member,
                                 std::string_view payload, std::string_view signature) {
  std::string out = "{";
  out += format_member;
  out += ",";
  out += version_member;
  out += R"(,"payload":)";
  write_json_string(out, payload);
  out += R"(,"signature":)";
  write_json_string(out, signature);
  out += "}";
  return out;
}

// A feed whose signature covers "korvex-catalog-v1." and the payload text.
inline std::string signed_feed(const FeedKey& key, const std::string& payload,
                               std::string_view version_member = R"("version":1)") {
  const std::string signature = base64url(key.sign(bytes_of("korvex-catalog-v1." + payload)));
  return feed_document(R"("format":"korvex-catalog")", version_member, payload, signature);
}

}  // namespace korvex::testing
