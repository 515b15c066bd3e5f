// The Base64 decoder and the signed feed. The decoder accepts exactly the
// unpadded URL-safe texts an encoder can write and decodes them to the bytes
// that encode back to the text. Feed verification never accepts a document it
// cannot have been signed for; a feed signed here over any payload verifies
// exactly when its payload is a valid snapshot, and any change to the
// signature is refused. Ed25519 verification agrees with OpenSSL's on
// altered signatures over a key this target makes from a fixed seed.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "fuzz_support.h"
#include "pricing/catalog_feed.h"
#include "records/json_text.h"

using namespace korvex;

namespace {

constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kSignatureFailure =
    "Catalog feed signature is invalid. Refusing to use unsigned or tampered pricing data.";

std::string encode_base64_unpadded(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t bits = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                               (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                               static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kUrlAlphabet[(bits >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t bits = static_cast<std::uint8_t>(bytes[i]);
    out.push_back(kUrlAlphabet[bits >> 2]);
    out.push_back(kUrlAlphabet[(bits & 3) << 4]);
  } else if (rest == 2) {
    const std::uint32_t bits = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 8) |
                               static_cast<std::uint8_t>(bytes[i + 1]);
    out.push_back(kUrlAlphabet[bits >> 10]);
    out.push_back(kUrlAlphabet[(bits >> 4) & 63]);
    out.push_back(kUrlAlphabet[(bits & 15) << 2]);
  }
  return out;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TestKey {
  EVP_PKEY* key = nullptr;
  FeedPublicKey public_key{};
};

// The key comes from a fixed seed, so that a run with a fixed random seed repeats exactly (a fresh
// key would sign every input differently). It signs nothing outside this target.
const TestKey& test_key() {
  static const TestKey key = [] {
    std::array<unsigned char, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(7 * i + 1);
    TestKey made;
    made.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    std::size_t length = made.public_key.size();
    if (made.key == nullptr ||
        EVP_PKEY_get_raw_public_key(made.key, made.public_key.data(), &length) != 1) {
      fuzz::fail("generating the test key");
    }
    return made;
  }();
  return key;
}

std::string sign(std::string_view message) {
  std::array<unsigned char, 64> signature{};
  std::size_t length = signature.size();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, test_key().key) == 1 &&
                  EVP_DigestSign(context, signature.data(), &length, as_bytes(message).data(),
                                 message.size()) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) fuzz::fail("signing with the test key");
  return {reinterpret_cast<const char*>(signature.data()), length};
}

bool openssl_verifies(std::string_view message, std::string_view signature) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, test_key().key) == 1 &&
                  EVP_DigestVerify(context, as_bytes(signature).data(), signature.size(),
                                   as_bytes(message).data(), message.size()) == 1;
  EVP_MD_CTX_free(context);
  return ok;
}

// The decoder against the alphabet's rules, and decoding against encoding.
void check_base64(std::string_view text) {
  const auto decoded = decode_base64_unpadded(text);
  std::string_view stripped = text;
  while (!stripped.empty() && stripped.back() == '=') stripped.remove_suffix(1);
  const bool symbols_ok = stripped.find_first_not_of(kUrlAlphabet) == std::string_view::npos;
  const bool length_ok = stripped.size() % 4 != 1;
  if (!symbols_ok || !length_ok) {
    fuzz::check(!decoded.has_value(), "a text with a foreign symbol or a bad length is refused",
                text);
    return;
  }
  if (!decoded) {
    // The only refusal left: unused bits of the last symbol set.
    fuzz::check(decoded.error().starts_with("Invalid last symbol "),
                "only the last symbol can be wrong", decoded.error());
    return;
  }
  fuzz::check(decoded->size() == stripped.size() * 3 / 4, "decoded length");
  fuzz::check(encode_base64_unpadded(as_text(*decoded)) == stripped,
              "decoded bytes encode back to the text", text);
}

// Any JSON document, the fixtures' real feeds among them: the key made for
// this run signed none of them, so no document verifies with both keys.
void check_any_document(std::string_view text) {
  const auto document = parse_json_text(text);
  if (!document) return;
  const bool official = verify_catalog_feed(*document).has_value();
  const bool ours = verify_catalog_feed(*document, test_key().public_key).has_value();
  fuzz::check(!(official && ours), "no document verifies with two different keys", text);
  fuzz::check(!ours, "a document this run never signed is refused by its key", text);
}

boost::json::value feed_document(const std::string& payload, const std::string& signature) {
  boost::json::object feed;
  feed["format"] = "korvex-catalog";
  feed["version"] = 1;
  feed["payload"] = payload;
  feed["signature"] = signature;
  return feed;
}

// The text as the snapshot of a feed signed with the test key.
void check_signed_payload(std::string_view text) {
  if (text.empty()) return;
  const std::size_t position = static_cast<std::uint8_t>(text.front());
  text.remove_prefix(1);
  const std::string payload = encode_base64_unpadded(text);
  const std::string signature = sign(std::string("korvex-catalog-v1.") + payload);

  const auto verified = verify_catalog_feed(
      feed_document(payload, encode_base64_unpadded(signature)), test_key().public_key);
  const auto snapshot = read_json_document(text);
  const auto expected =
      snapshot ? validate_catalog_snapshot(*snapshot)
               : std::expected<CatalogSnapshot, std::string>(std::unexpected(snapshot.error()));
  fuzz::check(verified.has_value() == expected.has_value(),
              "a signed feed verifies exactly when its snapshot is valid");
  if (verified) {
    fuzz::check(verified->catalog_version == expected->catalog_version &&
                    verified->rates.size() == expected->rates.size(),
                "a verified feed gives its snapshot");
  } else {
    fuzz::check(verified.error() == expected.error(), "a signed feed fails as its snapshot does",
                verified.error());
  }
  fuzz::check(
      !verify_catalog_feed(feed_document(payload, encode_base64_unpadded(signature))).has_value(),
      "the compiled-in key refuses a feed signed by another key");

  std::string altered = signature;
  altered[position % altered.size()] ^= static_cast<char>(1 + position / altered.size() % 255);
  const auto refused = verify_catalog_feed(feed_document(payload, encode_base64_unpadded(altered)),
                                           test_key().public_key);
  fuzz::check(!refused && refused.error() == kSignatureFailure, "an altered signature is refused");
}

// A good signature altered at chosen bytes: our strict verifier and OpenSSL
// agree on it.
void check_altered_signature(std::string_view text) {
  if (text.size() < 2) return;
  const std::size_t position = static_cast<std::uint8_t>(text[0]) % 64;
  const auto mask = static_cast<char>(text[1]);
  const std::string_view message = text.substr(2);
  std::string signature = sign(message);
  signature[position] ^= mask;
  const bool ours =
      verify_ed25519_signature(test_key().public_key, as_bytes(message), as_bytes(signature));
  fuzz::check(ours == openssl_verifies(message, signature),
              "Ed25519 verification agrees with OpenSSL");
  fuzz::check(ours == (mask == 0), "only the unaltered signature verifies");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  switch (fuzz::take_selector(text, 4)) {
    case 0:
      check_base64(text);
      break;
    case 1:
      check_any_document(text);
      break;
    case 2:
      check_signed_payload(text);
      break;
    default:
      check_altered_signature(text);
      break;
  }
  return 0;
}
