#include "net/openssl_init.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace korvex {
namespace {

// Whether the context gives what TLS and the signature checks cannot do
// without: random numbers and a digest. Its errors are taken back off the
// thread's error queue, which may hold the host's own.
bool usable(OSSL_LIB_CTX* context) {
  ERR_set_mark();
  EVP_MD* digest = EVP_MD_fetch(context, "SHA2-256", nullptr);
  unsigned char bytes[16];
  const bool ok = digest != nullptr && RAND_bytes_ex(context, bytes, sizeof bytes, 0) == 1;
  EVP_MD_free(digest);
  ERR_pop_to_mark();
  return ok;
}

struct Started {
  bool ready = false;
  OSSL_LIB_CTX* context = nullptr;
};

// The first use of the default context reads the configuration file, as it
// would on the host's own first use. Korvex's own context is never freed:
// libcurl may still use it at exit.
Started start() {
  if (usable(nullptr)) return {true, nullptr};
  OSSL_LIB_CTX* own = OSSL_LIB_CTX_new();
  if (own != nullptr && usable(own)) return {true, own};
  OSSL_LIB_CTX_free(own);
  return {};
}

// A function-local static runs the start exactly once, whichever thread gets
// here first.
const Started& started() {
  static const Started once = start();
  return once;
}

}  // namespace

bool openssl_ready() {
  return started().ready;
}

OSSL_LIB_CTX* openssl_library_context() {
  return started().context;
}

OpensslContextScope::OpensslContextScope() {
  if (OSSL_LIB_CTX* own = openssl_library_context()) previous_ = OSSL_LIB_CTX_set0_default(own);
}

OpensslContextScope::~OpensslContextScope() {
  if (previous_ != nullptr) OSSL_LIB_CTX_set0_default(previous_);
}

}  // namespace korvex
