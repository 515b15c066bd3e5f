#include "net/openssl_init.h"

#include <openssl/crypto.h>

namespace korvex {

// The configuration is a once-per-process step of libcrypto's initialisation:
// once it has been skipped here, libssl's and libcurl's later requests to
// load it find it done. A function-local static runs this exactly once.
bool openssl_ready() {
  static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  return ready;
}

}  // namespace korvex
