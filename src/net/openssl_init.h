#pragma once

// OpenSSL started once for the process without reading its configuration
// file.
//
// Korvex uses OpenSSL for TLS (through libcurl) and for Ed25519 signatures;
// neither needs anything that file can set, and a broken or foreign one
// (OPENSSL_CONF, or the file at the path the library was built with) would
// otherwise make every HTTPS request fail with "Insufficient randomness" and
// every signature check fail. OpenSSL reads the file, or not, on its first
// initialisation in the process, so this runs before libcurl starts and
// before any other OpenSSL call. Where the process had started OpenSSL before
// (an interpreter that loaded its own TLS module on the same library), that
// earlier start stands.

namespace korvex {

// Whether OpenSSL could be initialised.
bool openssl_ready();

}  // namespace korvex
