#pragma once

// The OpenSSL library context that Korvex's own OpenSSL work runs in: TLS
// (through libcurl) and Ed25519 signature checks.
//
// Korvex is a guest in its host's process, which may share the same OpenSSL
// (a Python interpreter whose hashlib and ssl modules link the system's
// libcrypto). So it starts OpenSSL the way OpenSSL starts by default, reading
// its configuration file (OPENSSL_CONF, or the file at the path the library
// was built with) once for the process, and changes nothing the host may rely
// on: the providers the file activates and the system's TLS policy in it
// (minimum protocol, cipher string, security level) hold for the host and for
// Korvex alike. Where the host started OpenSSL first, its start stands.
//
// A configuration file that this OpenSSL cannot apply (one written for
// another build, naming a provider that does not load) leaves the process's
// default context without random numbers or digests. Korvex then works in a
// library context of its own, made without any configuration file, so that
// HTTPS and signature checks still work; the host's context stays as it is.

#include <openssl/types.h>

namespace korvex {

// Whether OpenSSL could be started with a usable library context.
bool openssl_ready();

// The context to pass to OpenSSL's *_ex functions: nullptr for the process's
// default context, or Korvex's own one. Call openssl_ready() first.
OSSL_LIB_CTX* openssl_library_context();

// For the life of the object, Korvex's own context (when it has one) is the
// default context of the calling thread, so that OpenSSL work which another
// library does on Korvex's behalf (libcurl's TLS) runs in it; the thread's
// previous default comes back at the end. Other threads are not affected.
class OpensslContextScope {
 public:
  OpensslContextScope();
  ~OpensslContextScope();
  OpensslContextScope(const OpensslContextScope&) = delete;
  OpensslContextScope& operator=(const OpensslContextScope&) = delete;

 private:
  OSSL_LIB_CTX* previous_ = nullptr;
};

}  // namespace korvex
