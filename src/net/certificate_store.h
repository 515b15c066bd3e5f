#pragma once

// Where HTTPS requests find the certificate authorities they trust: a bundle
// file and a directory of certificates, each chosen on its own, as OpenSSL and
// Python's ssl module choose them. The file is the one SSL_CERT_FILE names,
// else CURL_CA_BUNDLE's, else the system's bundle at one of the well-known
// places of the Linux distributions; the directory is the one SSL_CERT_DIR
// names, else the system's. Looked up afresh for every request, so that the
// same rules hold for the feed download and the GitHub API.

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// A PEM file of certificates, a directory of certificates under their hashed
// names (OpenSSL's layout; SSL_CERT_DIR may list several, separated by ':'),
// or both.
struct CertificateStore {
  std::string file;               // empty when none
  std::string directory;          // empty when none
  std::string origin;             // where the store came from, for messages
  bool file_from_system = false;  // no variable named the file
};

// The well-known bundle files and certificate directories, in the order they
// are tried. The system's bundle is the first of these files that holds a
// certificate (an empty one is passed over, as a missing one is), its
// directory the first directory that exists. The first ones are the defaults
// that libcurl is built with on Debian and Ubuntu, so that these behave as
// with libcurl's own defaults.
inline constexpr std::array<std::string_view, 5> kSystemCertificateFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Alpine, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL and its rebuilds
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL (the extracted bundle)
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/etc/ssl/cert.pem",                                  // Alpine, Arch
};
inline constexpr std::array<std::string_view, 1> kSystemCertificateDirectories = {
    "/etc/ssl/certs",  // Debian, Ubuntu, openSUSE, Alpine
};

// For tests only: a directory under which the well-known places are looked
// for instead of under "/", so that a test can offer a store at any of them
// (or at none). It does not change what the variables name.
inline constexpr std::string_view kTestCertificateRootVariable = "KORVEX_TEST_CERT_ROOT";

// The store to verify servers with. An empty variable counts as unset. The
// error says what is wrong with a file or directory that a variable names
// (missing, a directory named as a file, a file without certificates), or,
// when the store would hold no certificate at all, every place looked at and
// the variables that choose a store.
std::expected<CertificateStore, std::string> find_certificate_store();

}  // namespace korvex
