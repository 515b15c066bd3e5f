#include "pricing/catalog_feed.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include "feed_key.h"
#include "pricing_test_support.h"
#include "records/json_text.h"
#include "records/json_writer.h"

namespace korvex {
namespace {

using testing::base64url;
using testing::Bytes;
using testing::bytes_of;
using testing::feed_document;
using testing::signed_feed;
using KeyPair = testing::FeedKey;

Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// (a * b) mod L for little-endian scalars (b empty: a mod L), L the group
// order.
Bytes scalar_product(const Bytes& a, const Bytes& b) {
  BN_CTX* context = BN_CTX_new();
  BIGNUM* order = nullptr;
  BN_hex2bn(&order, "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED");
  BIGNUM* x = BN_lebin2bn(a.data(), static_cast<int>(a.size()), nullptr);
  if (!b.empty()) {
    BIGNUM* y = BN_lebin2bn(b.data(), static_cast<int>(b.size()), nullptr);
    BN_mul(x, x, y, context);
    BN_free(y);
  }
  BN_nnmod(x, x, order, context);
  Bytes out(32);
  BN_bn2lebinpad(x, out.data(), static_cast<int>(out.size()));
  BN_free(x);
  BN_free(order);
  BN_CTX_free(context);
  return out;
}

Bytes multiply_scalars(const Bytes& a, const Bytes& b) {
  return scalar_product(a, b);
}

Bytes reduce_scalar(const Bytes& x) {
  return scalar_product(x, {});
}

// The key's secret scalar a (the clamped first half of SHA-512 of the seed),
// reduced modulo the group order: the public key is [a]B.
Bytes secret_scalar(const KeyPair& key) {
  std::array<std::uint8_t, 64> digest{};
  SHA512(key.seed().data(), key.seed().size(), digest.data());
  digest[0] &= 248;
  digest[31] &= 127;
  digest[31] |= 64;
  return reduce_scalar(Bytes(digest.begin(), digest.begin() + 32));
}

// Plain OpenSSL verification, without the strict checks.
bool openssl_accepts(const Bytes& public_key, const Bytes& message, const Bytes& signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get());
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes sha512(const Bytes& data) {
  Bytes digest(64);
  SHA512(data.data(), data.size(), digest.data());
  return digest;
}

// --- Base64 -------------------------------------------------------------

TEST(DecodeBase64Unpadded, DecodesUrlSafeTextWithOptionalPadding) {
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"", {}},
      {"===", {}},
      {"YQ", bytes_of("a")},
      {"YQ=", bytes_of("a")},
      {"YQ==", bytes_of("a")},
      {"YQ===", bytes_of("a")},
      {"YWI", bytes_of("ab")},
      {"YWJj", bytes_of("abc")},
      {"YWJjZA", bytes_of("abcd")},
      {"-_8", {0xFB, 0xFF}},
  };
  for (const auto& [text, expected] : cases) {
    const auto decoded = decode_base64_unpadded(text);
    ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, expected) << text;
  }
}

TEST(DecodeBase64Unpadded, ErrorTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"YW+j", "Invalid symbol 43, offset 2."},
      {"YWJj/A", "Invalid symbol 47, offset 4."},
      {"YQ==YQ", "Invalid symbol 61, offset 2."},
      {"YWJjYQ=a", "Invalid symbol 61, offset 6."},
      {"YW J", "Invalid symbol 32, offset 2."},
      {"YWJ\xC3\xA9"
       "A",
       "Invalid symbol 195, offset 3."},
      // With one symbol left over, an invalid last byte is reported first.
      {"Y+JjZWJj!", "Invalid symbol 33, offset 8."},
      {"Y", "Invalid input length: 1"},
      {"YWJjZ", "Invalid input length: 5"},
      {"YWJjZ==", "Invalid input length: 5"},
      {"YR", "Invalid last symbol 82, offset 1."},
      {"YWK", "Invalid last symbol 75, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    const auto decoded = decode_base64_unpadded(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

// --- Snapshot validation -------------------------------------------------

TEST(ValidateCatalogSnapshot, Messages) {
  const std::string version_error =
      "Catalog snapshot has an invalid catalogVersion (expected YYYY-MM-DD).";
  const std::string no_rates = "Catalog snapshot contains no rates.";
  const std::string rate =
      R"({"provider":"p","model":"m","promptUsdPerMillion":1,"completionUsdPerMillion":2,"contextWindowTokens":8})";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "Catalog snapshot must be an object."},
      {R"({"rates":[)" + rate + "]}", version_error},
      {R"({"catalogVersion":"2026-1-12","rates":[)" + rate + "]}", version_error},
      {R"({"catalogVersion":"2026/10/12","rates":[)" + rate + "]}", version_error},
      {R"({"catalogVersion":"2026-10-1x","rates":[)" + rate + "]}", version_error},
      {R"({"catalogVersion":20261012,"rates":[)" + rate + "]}", version_error},
      {R"({"catalogVersion":"2026-10-12"})", no_rates},
      {R"({"catalogVersion":"2026-10-12","rates":[]})", no_rates},
      {R"({"catalogVersion":"2026-10-12","rates":{"0":)" + rate + "}}", no_rates},
      {R"({"catalogVersion":"2026-10-12","rates":[)" + rate +
           R"(,{"provider":"p","model":"m","promptUsdPerMillion":-1,"completionUsdPerMillion":2,"contextWindowTokens":8}]})",
       "Catalog snapshot rate #1 is invalid."},
      {R"({"catalogVersion":"2026-10-12","rates":[{"provider":"p","model":"m","prompt_usd_per_million":1,"completionUsdPerMillion":2,"contextWindowTokens":8}]})",
       "Catalog snapshot rate #0 is invalid."},
      {R"({"catalogVersion":"2026-10-12","rates":[{"model":"m","promptUsdPerMillion":1,"completionUsdPerMillion":2,"contextWindowTokens":8}]})",
       "Catalog snapshot rate #0 is invalid."},
      {R"({"catalogVersion":"2026-10-12","rates":[{"provider":"p","model":"m","promptUsdPerMillion":1,"completionUsdPerMillion":"2","contextWindowTokens":8}]})",
       "Catalog snapshot rate #0 is invalid."},
      {R"({"catalogVersion":"2026-10-12","rates":[{"provider":"p","model":"m","promptUsdPerMillion":1,"completionUsdPerMillion":2}]})",
       "Catalog snapshot rate #0 is invalid."},
      {R"({"catalogVersion":"2026-10-12","rates":[)" + rate + R"(,"m"]})",
       "Catalog snapshot rate #1 is invalid."},
  };
  for (const auto& [text, message] : cases) {
    const auto document = read_json_document(text);
    ASSERT_TRUE(document.has_value()) << text;
    const auto snapshot = validate_catalog_snapshot(*document);
    ASSERT_FALSE(snapshot.has_value()) << text;
    EXPECT_EQ(snapshot.error(), message) << text;
  }
}

TEST(ValidateCatalogSnapshot, ReadsRatesLeniently) {
  const auto document = read_json_document(
      R"({"catalogVersion":"2026-13-45","extra":true,"rates":[
             {"provider":"","model":"m","promptUsdPerMillion":0,"completionUsdPerMillion":2,"contextWindowTokens":-5,
              "aliases":["x",1],"cachedPromptUsdPerMillion":"cheap","effectiveFrom":"2026-01-01"},
             {"provider":"p","model":"n","promptUsdPerMillion":1.5,"completionUsdPerMillion":2,"contextWindowTokens":8.0}]})");
  ASSERT_TRUE(document.has_value());
  const auto snapshot = validate_catalog_snapshot(*document);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  EXPECT_EQ(snapshot->catalog_version, "2026-13-45");
  ASSERT_EQ(snapshot->rates.size(), 2u);
  EXPECT_EQ(snapshot->rates[0].context_window_tokens, -5);
  EXPECT_EQ(snapshot->rates[0].aliases, std::vector<std::string>{"x"});
  EXPECT_FALSE(snapshot->rates[0].cached_prompt_usd_per_million.has_value());
  EXPECT_EQ(snapshot->rates[0].effective_from, "2026-01-01");
  EXPECT_EQ(snapshot->rates[1].model, "n");
  EXPECT_EQ(snapshot->rates[1].prompt_usd_per_million, 1.5);
}

// --- Feed verification ---------------------------------------------------

constexpr std::string_view snapshot_text =
    R"({"catalogVersion":"2026-11-01","rates":[{"provider":"openai","model":"gpt-x","promptUsdPerMillion":1,"completionUsdPerMillion":2,"contextWindowTokens":1000.0}]})";
constexpr std::string_view signature_message =
    "Catalog feed signature is invalid. Refusing to use unsigned or tampered pricing data.";

std::expected<CatalogSnapshot, std::string> verify_text(std::string_view text, const KeyPair& key) {
  const auto document = read_json_document(text);
  EXPECT_TRUE(document.has_value()) << text;
  return verify_catalog_feed(*document, key.public_key());
}

TEST(VerifyCatalogFeed, AcceptsACorrectlySignedFeed) {
  const KeyPair key = KeyPair::random();
  const std::string payload = base64url(bytes_of(snapshot_text));
  for (const std::string_view version : {R"("version":1)", R"("version":1.0)"}) {
    const auto snapshot = verify_text(signed_feed(key, payload, version), key);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(snapshot->catalog_version, "2026-11-01");
    ASSERT_EQ(snapshot->rates.size(), 1u);
    EXPECT_EQ(snapshot->rates[0].model, "gpt-x");
  }
  // Padding on either text changes nothing, as long as it was signed as written.
  const std::string padded = payload + std::string((4 - payload.size() % 4) % 4, '=');
  EXPECT_TRUE(verify_text(signed_feed(key, padded), key).has_value());
  const std::string signature = base64url(key.sign(bytes_of("korvex-catalog-v1." + payload)));
  EXPECT_TRUE(verify_text(feed_document(R"("format":"korvex-catalog")", R"("version":1)", payload,
                                        signature + "=="),
                          key)
                  .has_value());
}

TEST(VerifyCatalogFeed, NotAFeed) {
  const KeyPair key = KeyPair::random();
  const std::string payload = base64url(bytes_of(snapshot_text));
  const std::string good = signed_feed(key, payload);
  const std::vector<std::string> cases = {
      "[]",
      R"("korvex-catalog")",
      signed_feed(key, payload, R"("version":2)"),
      signed_feed(key, payload, R"("version":"1")"),
      feed_document(R"("format":"Korvex-Catalog")", R"("version":1)", payload, "AAAA"),
      feed_document(R"("format":null)", R"("version":1)", payload, "AAAA"),
      R"({"format":"korvex-catalog","version":1,"payload":"e30","signature":12})",
      R"({"format":"korvex-catalog","version":1,"signature":"AAAA"})",
  };
  for (const std::string& text : cases) {
    const auto result = verify_text(text, key);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), "Not a Korvex signed catalog feed.") << text;
  }
}

TEST(VerifyCatalogFeed, SignatureFailures) {
  const KeyPair key = KeyPair::random();
  const std::string payload = base64url(bytes_of(snapshot_text));
  const std::string good_signature = base64url(key.sign(bytes_of("korvex-catalog-v1." + payload)));
  std::string flipped = payload;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  Bytes short_signature = key.sign(bytes_of("korvex-catalog-v1." + payload));
  short_signature.pop_back();

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"signed over the decoded snapshot",
       feed_document(R"("format":"korvex-catalog")", R"("version":1)", payload,
                     base64url(key.sign(bytes_of(std::string("korvex-catalog-v1.") +
                                                 std::string(snapshot_text)))))},
      {"signed without the prefix", feed_document(R"("format":"korvex-catalog")", R"("version":1)",
                                                  payload, base64url(key.sign(bytes_of(payload))))},
      {"payload changed after signing",
       feed_document(R"("format":"korvex-catalog")", R"("version":1)", flipped, good_signature)},
      {"signature not Base64",
       feed_document(R"("format":"korvex-catalog")", R"("version":1)", payload, "@@@@")},
      {"signature of 63 bytes", feed_document(R"("format":"korvex-catalog")", R"("version":1)",
                                              payload, base64url(short_signature))},
      {"signed with another key", signed_feed(KeyPair::random(), payload)},
  };
  for (const auto& [name, text] : cases) {
    const auto result = verify_text(text, key);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), signature_message) << name;
  }
}

TEST(VerifyCatalogFeed, PayloadFailuresAfterTheSignature) {
  const KeyPair key = KeyPair::random();
  // A standard-alphabet payload: correctly signed, but feeds use the URL-safe alphabet.
  const std::string standard = "Pz8/Pz8+";  // "??????>" in standard Base64
  auto result = verify_text(signed_feed(key, standard), key);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Invalid symbol 47, offset 3.");

  result = verify_text(signed_feed(key, base64url(bytes_of("{\"catalogVersion\": }"))), key);
  ASSERT_FALSE(result.has_value());
  const auto reader_error = read_json_document("{\"catalogVersion\": }");
  ASSERT_FALSE(reader_error.has_value());
  EXPECT_EQ(result.error(), reader_error.error());
  EXPECT_NE(result.error().find(" at line 1 column "), std::string::npos);

  result = verify_text(
      signed_feed(key, base64url(bytes_of(R"({"catalogVersion":"2026-11-01","rates":[]})"))), key);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Catalog snapshot contains no rates.");
}

TEST(VerifyCatalogFeed, CommittedFeedsAgainstTheCompiledInKey) {
  const auto verify_file = [](std::string_view name) {
    const auto document = read_json_document(testing::read_text_file(testing::fixture_path(name)));
    EXPECT_TRUE(document.has_value()) << name;
    return verify_catalog_feed(*document);
  };
  const auto newer = verify_file("feeds/feed-2026-10-13.json");
  ASSERT_TRUE(newer.has_value()) << newer.error();
  EXPECT_EQ(newer->catalog_version, "2026-10-13");
  EXPECT_EQ(newer->rates.size(), 3u);
  const auto equal = verify_file("feeds/feed-2026-10-12.json");
  ASSERT_TRUE(equal.has_value()) << equal.error();
  EXPECT_EQ(equal->catalog_version, "2026-10-12");

  const auto tampered = verify_file("feeds/feed-tampered.json");
  ASSERT_FALSE(tampered.has_value());
  EXPECT_EQ(tampered.error(), signature_message);
  const auto standard = verify_file("feeds/feed-standard-base64.json");
  ASSERT_FALSE(standard.has_value());
  EXPECT_EQ(standard.error(), "Invalid symbol 43, offset 359.");
}

// --- Feed key ------------------------------------------------------------

TEST(DecodeFeedPublicKey, CompiledInKeyIs32Bytes) {
  EXPECT_EQ(feed_public_key_text().size(), 44u);
  const FeedPublicKey key = decode_feed_public_key();
  EXPECT_EQ(key[0], 0xEA);
  EXPECT_EQ(key[31], 0xD3);
  // The key is read with or without its padding.
  const std::string_view text = feed_public_key_text();
  EXPECT_EQ(decode_feed_public_key(text.substr(0, 43)), key);
}

TEST(DecodeFeedPublicKeyDeathTest, CorruptKeyTextIsFatal) {
  EXPECT_DEATH(decode_feed_public_key("6v0deGwCW0BRCyf11WW0Z3uBQ1fWgd3BlRenKjr1et-="),
               "official public key is valid base64");
  EXPECT_DEATH(decode_feed_public_key("6v0deGwCW0BRCyf11WW0Z3uBQ1fWgd3BlRenKjr1"),
               "official public key is 32 bytes");
}

// --- Ed25519 -------------------------------------------------------------

struct Rfc8032Vector {
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, tests 1 to 3.
const Rfc8032Vector rfc8032_vectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(VerifyEd25519Signature, Rfc8032Vectors) {
  for (const Rfc8032Vector& vector : rfc8032_vectors) {
    const Bytes key = from_hex(vector.public_key);
    const Bytes message = from_hex(vector.message);
    const Bytes signature = from_hex(vector.signature);
    EXPECT_TRUE(verify_ed25519_signature(key, message, signature)) << vector.public_key;
    EXPECT_FALSE(verify_ed25519_signature(key, concat(message, {0x00}), signature))
        << vector.public_key;
    Bytes changed = signature;
    changed[40] ^= 0x01;
    EXPECT_FALSE(verify_ed25519_signature(key, message, changed)) << vector.public_key;
  }
}

TEST(VerifyEd25519Signature, SizesAndScalarRange) {
  const Rfc8032Vector& vector = rfc8032_vectors[1];
  const Bytes key = from_hex(vector.public_key);
  const Bytes message = from_hex(vector.message);
  const Bytes signature = from_hex(vector.signature);

  EXPECT_FALSE(verify_ed25519_signature(Bytes(key.begin(), key.end() - 1), message, signature));
  EXPECT_FALSE(verify_ed25519_signature(concat(key, {0}), message, signature));
  EXPECT_FALSE(
      verify_ed25519_signature(key, message, Bytes(signature.begin(), signature.end() - 1)));
  EXPECT_FALSE(verify_ed25519_signature(key, message, concat(signature, {0})));

  // S + L is the same scalar modulo L, but not canonical.
  const Bytes order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  Bytes s_plus_order(signature.begin() + 32, signature.end());
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = s_plus_order[i] + order[i] + carry;
    s_plus_order[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  const Bytes non_canonical =
      concat(Bytes(signature.begin(), signature.begin() + 32), s_plus_order);
  EXPECT_FALSE(verify_ed25519_signature(key, message, non_canonical));
  Bytes top_bit = signature;
  top_bit[63] |= 0x80;
  EXPECT_FALSE(verify_ed25519_signature(key, message, top_bit));
}

TEST(VerifyEd25519Signature, RejectsSmallOrderKeysAndR) {
  const Bytes identity =
      from_hex("0100000000000000000000000000000000000000000000000000000000000000");
  const Bytes message = bytes_of("korvex-catalog-v1.anything");
  const KeyPair pair(from_hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"));
  const Bytes public_key(pair.public_key().begin(), pair.public_key().end());
  const Bytes a = secret_scalar(pair);

  // Key A = identity: [S]B - [k]A = [S]B, so R = [a]B with S = a verifies
  // every message under the cofactorless equation.
  const Bytes identity_key_signature = concat(public_key, a);
  EXPECT_TRUE(openssl_accepts(identity, message, identity_key_signature));
  EXPECT_FALSE(verify_ed25519_signature(identity, message, identity_key_signature));

  // The same point with the sign bit set (x = 0 is never negative), and a
  // non-canonical encoding of it (y = p + 1).
  Bytes negative_zero = identity;
  negative_zero[31] |= 0x80;
  EXPECT_FALSE(verify_ed25519_signature(negative_zero, message, identity_key_signature));
  const Bytes y_beyond_p =
      from_hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(verify_ed25519_signature(y_beyond_p, message, identity_key_signature));

  // R = identity with S = k * a: [S]B - [k]A is the identity, which encodes as R.
  const Bytes k = reduce_scalar(sha512(concat(concat(identity, public_key), message)));
  const Bytes identity_r_signature = concat(identity, multiply_scalars(k, a));
  EXPECT_TRUE(openssl_accepts(public_key, message, identity_r_signature));
  EXPECT_FALSE(verify_ed25519_signature(public_key, message, identity_r_signature));

  // The other small-order keys T (orders 2, 4 and 8): the same forgery
  // verifies under plain OpenSSL for every message whose k is a multiple of
  // T's order, found within a few tries.
  for (const char* small_order :
       {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000080",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"}) {
    const Bytes small_key = from_hex(small_order);
    int forged_messages = 0;
    for (int attempt = 0; attempt < 200 && forged_messages < 3; ++attempt) {
      const Bytes candidate = bytes_of("message-" + std::to_string(attempt));
      if (!openssl_accepts(small_key, candidate, identity_key_signature)) continue;
      ++forged_messages;
      EXPECT_FALSE(verify_ed25519_signature(small_key, candidate, identity_key_signature))
          << small_order;
    }
    EXPECT_EQ(forged_messages, 3) << small_order;
  }

  // A genuine signature by the same key still verifies.
  EXPECT_TRUE(verify_ed25519_signature(public_key, message, pair.sign(message)));
}

// --- Cache path ----------------------------------------------------------

TEST(CatalogCachePath, EnvironmentOrder) {
  struct Case {
    std::optional<std::string> korvex_home, home, userprofile;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/data/k", "/home/u", "C:/u", "/data/k/catalog.json"},
      {"/data/k/", "/home/u", std::nullopt, "/data/k/catalog.json"},
      {"", "/home/u", std::nullopt, "catalog.json"},
      {std::nullopt, "/home/u", "C:/u", "/home/u/.korvex/catalog.json"},
      {std::nullopt, std::nullopt, "/profile", "/profile/.korvex/catalog.json"},
      {std::nullopt, std::nullopt, std::nullopt, "./.korvex/catalog.json"},
  };
  for (const Case& c : cases) {
    testing::EnvGuard korvex_home("KORVEX_HOME", c.korvex_home);
    testing::EnvGuard home("HOME", c.home);
    testing::EnvGuard userprofile("USERPROFILE", c.userprofile);
    EXPECT_EQ(catalog_cache_path(), c.expected);
  }
}

}  // namespace
}  // namespace korvex
