// Strict Ed25519 verification. OpenSSL performs the cofactorless equation
// check ([S]B - [k]A encodes to R) and rejects S >= L, but it accepts public
// keys and R values of small order and some non-canonical key encodings, with
// which a signature can be made to verify for many messages without the
// private key. Those are rejected here before OpenSSL is asked.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include "net/openssl_init.h"
#include "pricing/catalog_feed.h"

namespace korvex {

namespace {

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using BignumContext = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

Bignum new_bignum() {
  return Bignum(BN_new(), BN_free);
}

Bignum bignum_from_hex(const char* hex) {
  BIGNUM* raw = nullptr;
  BN_hex2bn(&raw, hex);
  return Bignum(raw, BN_free);
}

// The order of the base point: 2^252 + 27742317777372353535851937790883648493,
// little-endian.
constexpr std::array<std::uint8_t, 32> group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

bool scalar_below_group_order(std::span<const std::uint8_t> scalar) {
  for (std::size_t i = scalar.size(); i-- > 0;) {
    if (scalar[i] != group_order[i]) return scalar[i] < group_order[i];
  }
  return false;  // equal to the order
}

// Arithmetic on the curve -x^2 + y^2 = 1 + d x^2 y^2 over GF(2^255 - 19), in
// affine coordinates. Speed does not matter: one feed is verified at a time.
class Curve {
 public:
  struct Point {
    Bignum x;
    Bignum y;
  };

  Curve()
      : context_(BN_CTX_new(), BN_CTX_free),
        p_(bignum_from_hex("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED")),
        d_(bignum_from_hex("52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3")),
        sqrt_minus_one_(
            bignum_from_hex("2B8324804FC1DF0B2B4D00993DFBD7A72F431806AD2FE478C4EE1B274A0EA0B0")) {}

  bool usable() const { return context_ && p_ && d_ && sqrt_minus_one_; }

  // RFC 8032 section 5.1.3: y below p, x recovered from y, and no negative
  // zero for x.
  std::optional<Point> decode(std::span<const std::uint8_t, 32> encoding) {
    std::array<std::uint8_t, 32> y_bytes{};
    std::copy(encoding.begin(), encoding.end(), y_bytes.begin());
    const bool x_odd = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7F;

    Bignum y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr), BN_free);
    if (!y || BN_cmp(y.get(), p_.get()) >= 0) return std::nullopt;

    // u = y^2 - 1, v = d y^2 + 1, x = u v^3 (u v^7)^((p-5)/8).
    Bignum y2 = mul(y.get(), y.get());
    Bignum u = sub(y2.get(), BN_value_one());
    Bignum v = add(mul(d_.get(), y2.get()).get(), BN_value_one());
    Bignum v3 = mul(mul(v.get(), v.get()).get(), v.get());
    Bignum v7 = mul(mul(v3.get(), v3.get()).get(), v.get());
    Bignum exponent = new_bignum();
    BN_copy(exponent.get(), p_.get());
    BN_sub_word(exponent.get(), 5);
    BN_rshift(exponent.get(), exponent.get(), 3);
    Bignum root = new_bignum();
    BN_mod_exp(root.get(), mul(u.get(), v7.get()).get(), exponent.get(), p_.get(), context_.get());
    Bignum x = mul(mul(u.get(), v3.get()).get(), root.get());

    const Bignum vx2 = mul(v.get(), mul(x.get(), x.get()).get());
    if (BN_cmp(vx2.get(), u.get()) != 0) {
      Bignum minus_u = sub(new_bignum().get(), u.get());
      if (BN_cmp(vx2.get(), minus_u.get()) != 0) return std::nullopt;
      x = mul(x.get(), sqrt_minus_one_.get());
    }
    if (BN_is_zero(x.get()) && x_odd) return std::nullopt;
    if (BN_is_odd(x.get()) != x_odd) x = sub(new_bignum().get(), x.get());
    return Point{std::move(x), std::move(y)};
  }

  // Whether [8]P is the neutral element (0, 1): the point's order divides 8.
  bool has_small_order(const Point& point) {
    Point multiple = copy(point);
    for (int i = 0; i < 3; ++i) multiple = add_points(multiple, multiple);
    return BN_is_zero(multiple.x.get()) && BN_is_one(multiple.y.get());
  }

 private:
  Bignum mul(const BIGNUM* a, const BIGNUM* b) {
    Bignum r = new_bignum();
    BN_mod_mul(r.get(), a, b, p_.get(), context_.get());
    return r;
  }
  Bignum add(const BIGNUM* a, const BIGNUM* b) {
    Bignum r = new_bignum();
    BN_mod_add(r.get(), a, b, p_.get(), context_.get());
    return r;
  }
  Bignum sub(const BIGNUM* a, const BIGNUM* b) {
    Bignum r = new_bignum();
    BN_mod_sub(r.get(), a, b, p_.get(), context_.get());
    return r;
  }
  Bignum inverse(const BIGNUM* a) {
    Bignum r = new_bignum();
    BN_mod_inverse(r.get(), a, p_.get(), context_.get());
    return r;
  }
  Point copy(const Point& point) {
    return Point{Bignum(BN_dup(point.x.get()), BN_free), Bignum(BN_dup(point.y.get()), BN_free)};
  }

  // The complete twisted Edwards addition law (a = -1, d not a square, so
  // the denominators never vanish).
  Point add_points(const Point& a, const Point& b) {
    Bignum xx = mul(a.x.get(), b.x.get());
    Bignum yy = mul(a.y.get(), b.y.get());
    Bignum dxxyy = mul(d_.get(), mul(xx.get(), yy.get()).get());
    Bignum x_numerator = add(mul(a.x.get(), b.y.get()).get(), mul(a.y.get(), b.x.get()).get());
    Bignum y_numerator = add(yy.get(), xx.get());
    Bignum x_denominator = add(BN_value_one(), dxxyy.get());
    Bignum y_denominator = sub(BN_value_one(), dxxyy.get());
    return Point{mul(x_numerator.get(), inverse(x_denominator.get()).get()),
                 mul(y_numerator.get(), inverse(y_denominator.get()).get())};
  }

  BignumContext context_;
  Bignum p_;
  Bignum d_;
  Bignum sqrt_minus_one_;
};

bool openssl_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  OSSL_LIB_CTX* const library = openssl_library_context();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key_ex(library, "ED25519", nullptr, public_key.data(),
                                     public_key.size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit_ex(context.get(), nullptr, nullptr, library, nullptr,
                                          key.get(), nullptr) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace

bool verify_ed25519_signature(std::span<const std::uint8_t> public_key,
                              std::span<const std::uint8_t> message,
                              std::span<const std::uint8_t> signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  if (!openssl_ready()) return false;
  if (!scalar_below_group_order(signature.subspan(32, 32))) return false;

  Curve curve;
  if (!curve.usable()) return false;
  const auto key_point = curve.decode(public_key.first<32>());
  if (!key_point || curve.has_small_order(*key_point)) return false;
  const auto r_point = curve.decode(signature.first<32>());
  if (!r_point || curve.has_small_order(*r_point)) return false;

  return openssl_verify(public_key, message, signature);
}

}  // namespace korvex
