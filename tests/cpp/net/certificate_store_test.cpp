/*
 * Tests find_certificate_store, which picks a trusted bundle file and a certificate directory from
 * SSL_CERT_FILE, SSL_CERT_DIR and CURL_CA_BUNDLE, or else from well-known system places, and
 * reports where each came from. Each case builds its places under a fresh directory with
 * make_place, and a StoreScene points the store's search at that root, so the machine's real files
 * and environment play no part. The tests then check the chosen file and directory, the origin
 * text, whether the file came from the system, or the exact error message. Two last tests compare
 * the first well-known places with libcurl's built-in defaults and send a plain HTTP request with
 * no store at all.
 */
#include "net/certificate_store.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/loopback_server.h"

namespace korvex {
namespace {

using testing::EnvGuard;
using testing::fresh_test_directory;
using testing::write_text_file;

// The variables the store reads. StoreScene unsets each of them so that the environment of the
// test run cannot change a case's outcome.
const char* const kVariables[] = {"SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE"};

// What OpenSSL needs to find in a bundle file: a PEM block. The store does not
// parse certificates, so a marker stands in for them.
constexpr std::string_view kBundle =
    "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// A file with a certificate, or a directory with one under a hashed name for a
// trailing '/'; empty ones for an "empty:" prefix.
void make_place(const std::string& path) {
  // "empty:" is six characters long, so substr(6) leaves the bare path: "empty:/a/certs/" becomes
  // "/a/certs/".
  const bool empty = path.starts_with("empty:");
  const std::string place = empty ? path.substr(6) : path;
  if (place.ends_with('/')) {
    std::filesystem::create_directories(place);
    // An empty directory is created with no file in it; a full one gets one file holding the
    // marker block.
    if (!empty) write_text_file(place + "5ad8a5d6.0", kBundle);
  } else {
    // An empty bundle is a zero-byte file, which the tests below expect the store to pass over as
    // holding no certificate.
    write_text_file(place, empty ? "" : kBundle);
  }
}

// A root holding the given well-known places (see make_place), with the
// variables unset and the candidates looked for under that root.
class StoreScene {
 public:
  StoreScene(const std::filesystem::path& root, const std::vector<std::string>& places)
      : root_(root.string()) {
    for (const std::string& place : places) {
      // The root goes after the "empty:" marker, so that make_place still sees the prefix:
      // "empty:/etc/ssl/certs/" becomes "empty:<root>/etc/ssl/certs/".
      make_place(place.starts_with("empty:") ? "empty:" + root_ + place.substr(6) : root_ + place);
    }
    for (const char* name : kVariables) env_.set(name, std::nullopt);
    // The root is set only after the three variables are cleared, so the search runs with no
    // override and looks for every candidate under the root.
    env_.set(std::string(kTestCertificateRootVariable), root_);
  }
  // Lets a case set a variable after construction has cleared all three; std::nullopt unsets it.
  void set(const std::string& name, const std::optional<std::string>& value) {
    env_.set(name, value);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  EnvGuard env_;
};

// The bundle candidates are tried in a fixed order and the first that exists as a non-empty file
// wins. The one directory candidate is chosen on its own, unless it is empty and no bundle was
// found.
TEST(CertificateStore, SystemStoreIsTheFirstBundleAndTheFirstDirectoryThatExist) {
  struct Case {
    std::string name;
    std::vector<std::string> places;
    std::string file;       // under the root; empty for none
    std::string directory;  // under the root; empty for none
  };
  const std::vector<Case> cases = {
      {"Debian and Ubuntu",
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"Fedora and RHEL",
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "/etc/pki/tls/certs/ca-bundle.crt",
       ""},
      {"RHEL without the compatibility bundle",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
       ""},
      {"openSUSE",
       {"/etc/ssl/ca-bundle.pem", "/etc/ssl/certs/"},
       "/etc/ssl/ca-bundle.pem",
       "/etc/ssl/certs"},
      {"Alpine", {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
      {"a directory alone", {"/etc/ssl/certs/"}, "", "/etc/ssl/certs"},
      {"Debian's bundle before the others",
       {"/etc/ssl/cert.pem", "/etc/pki/tls/certs/ca-bundle.crt",
        "/etc/ssl/certs/ca-certificates.crt"},
       "/etc/ssl/certs/ca-certificates.crt",
       "/etc/ssl/certs"},
      {"a directory where a bundle is looked for is no bundle",
       {"/etc/ssl/cert.pem/", "/etc/ssl/ca-bundle.pem"},
       "/etc/ssl/ca-bundle.pem",
       ""},
      {"an empty bundle is passed over",
       {"empty:/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/", "/etc/ssl/cert.pem"},
       "/etc/ssl/cert.pem",
       "/etc/ssl/certs"},
      {"an empty bundle beside a good directory",
       {"empty:/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/"},
       "",
       "/etc/ssl/certs"},
      {"an empty directory beside a good bundle",
       {"empty:/etc/ssl/certs/", "/etc/ssl/ca-bundle.pem"},
       "/etc/ssl/ca-bundle.pem",
       "/etc/ssl/certs"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& test = cases[index];
    SCOPED_TRACE(test.name);
    const StoreScene scene(fresh_test_directory("store" + std::to_string(index)), test.places);
    const auto store = find_certificate_store();
    ASSERT_TRUE(store) << store.error();
    // The root is added only to a non-empty expectation, so that "no file" stays an empty string
    // and never turns into the bare root.
    const std::string file = test.file.empty() ? "" : scene.root() + test.file;
    const std::string directory = test.directory.empty() ? "" : scene.root() + test.directory;
    EXPECT_EQ(store->file, file);
    EXPECT_EQ(store->directory, directory);
    // Expected true in every case, even "a directory alone" where no file was found, because no
    // variable is set.
    EXPECT_TRUE(store->file_from_system);
    // Two parts are joined with " and "; a single part stands alone. For Alpine the origin is just
    // "<root>/etc/ssl/cert.pem".
    EXPECT_EQ(store->origin,
              file.empty() || directory.empty() ? file + directory : file + " and " + directory);
  }
}

TEST(CertificateStore, NoStoreNamesEveryPlaceAndTheVariables) {
  // /etc/pki/tls/ is neither a bundle candidate nor the directory candidate, so nothing is found.
  // The message names all five bundle candidates in order, then the one directory.
  const StoreScene scene(fresh_test_directory("store"), {"/etc/pki/tls/"});
  const std::string& r = scene.root();
  const auto store = find_certificate_store();
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(),
            "no trusted certificates found: SSL_CERT_FILE, SSL_CERT_DIR and CURL_CA_BUNDLE are "
            "not set, and none of " +
                r + "/etc/ssl/certs/ca-certificates.crt, " + r +
                "/etc/pki/tls/certs/ca-bundle.crt, " + r +
                "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, " + r +
                "/etc/ssl/ca-bundle.pem, " + r + "/etc/ssl/cert.pem or the directory " + r +
                "/etc/ssl/certs exists; set SSL_CERT_FILE to a PEM file of the certificate "
                "authorities to trust");
}

// Each variable replaces its own part of the system's store and leaves the
// other, as OpenSSL and Python's ssl module do.
TEST(CertificateStore, EachVariableReplacesItsOwnPart) {
  const auto directory = fresh_test_directory("store");
  const std::string own = (directory / "own.pem").string();
  const std::string other = (directory / "other.pem").string();
  const std::string certs = (directory / "certs").string();
  make_place(own);
  make_place(other);
  make_place(certs + "/");
  // Never created, so it names nothing.
  const std::string missing = (directory / "missing").string();

  // "@" stands for the system's bundle, "%" for its directory.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string file;
    std::string directory;
    std::string origin;
  };
  const std::vector<Case> cases = {
      {"SSL_CERT_FILE alone keeps the system's directory",
       {{"SSL_CERT_FILE", own}},
       own,
       "%",
       "SSL_CERT_FILE=" + own + " and %"},
      {"SSL_CERT_DIR alone keeps the system's bundle",
       {{"SSL_CERT_DIR", certs}},
       "@",
       certs,
       "@ and SSL_CERT_DIR=" + certs},
      {"both",
       {{"SSL_CERT_FILE", own}, {"SSL_CERT_DIR", certs}},
       own,
       certs,
       "SSL_CERT_FILE=" + own + " and SSL_CERT_DIR=" + certs},
      {"a directory list with one that exists",
       {{"SSL_CERT_DIR", missing + ":" + certs}},
       "@",
       missing + ":" + certs,
       "@ and SSL_CERT_DIR=" + missing + ":" + certs},
      {"CURL_CA_BUNDLE",
       {{"CURL_CA_BUNDLE", other}},
       other,
       "%",
       "CURL_CA_BUNDLE=" + other + " and %"},
      {"SSL_CERT_FILE before CURL_CA_BUNDLE",
       {{"CURL_CA_BUNDLE", other}, {"SSL_CERT_FILE", own}},
       own,
       "%",
       "SSL_CERT_FILE=" + own + " and %"},
      {"an empty variable counts as unset",
       {{"SSL_CERT_FILE", ""}, {"SSL_CERT_DIR", ""}, {"CURL_CA_BUNDLE", own}},
       own,
       "%",
       "CURL_CA_BUNDLE=" + own + " and %"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& test = cases[index];
    SCOPED_TRACE(test.name);
    // Each case gets its own root holding Debian's bundle and directory, which are what "@" and
    // "%" expand to.
    StoreScene scene(fresh_test_directory("root" + std::to_string(index)),
                     {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/"});
    // Replaces each marker with the full system path, so "@ and SSL_CERT_DIR=X" becomes
    // "<root>/etc/ssl/certs/ca-certificates.crt and SSL_CERT_DIR=X".
    const auto system = [&](const std::string& text) {
      std::string expanded;
      for (const char c : text) {
        if (c == '@') {
          expanded += scene.root() + "/etc/ssl/certs/ca-certificates.crt";
        } else if (c == '%') {
          expanded += scene.root() + "/etc/ssl/certs";
        } else {
          expanded += c;
        }
      }
      return expanded;
    };
    // Variables are set after the scene, since building it cleared all three.
    for (const auto& [name, value] : test.variables) scene.set(name, value);
    const auto store = find_certificate_store();
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->file, system(test.file));
    EXPECT_EQ(store->directory, system(test.directory));
    EXPECT_EQ(store->origin, system(test.origin));
    // True only where the bundle is the system's. Any variable naming a file makes it false.
    EXPECT_EQ(store->file_from_system, test.file == "@");
  }
}

TEST(CertificateStore, AVariableNamingNothingIsAnError) {
  const auto directory = fresh_test_directory("store");
  const std::string own = (directory / "own.pem").string();
  make_place(own);
  const std::string empty = (directory / "empty.pem").string();
  make_place("empty:" + empty);
  const std::string missing = (directory / "missing").string();
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string error;
  };
  // SSL_CERT_DIR is read as a colon-separated list: one existing entry is enough, and the whole
  // value is kept as given. A list with no existing entry fails with the whole list quoted.
  const std::vector<Case> cases = {
      {"missing file",
       {{"SSL_CERT_FILE", missing}, {"CURL_CA_BUNDLE", own}},
       "certificate file not found: " + missing + " (named by SSL_CERT_FILE)"},
      {"a directory for a file",
       {{"SSL_CERT_FILE", directory.string()}},
       "certificate file is a directory: " + directory.string() +
           " (named by SSL_CERT_FILE; a directory of certificates goes in SSL_CERT_DIR)"},
      {"an empty file",
       {{"SSL_CERT_FILE", empty}},
       "certificate file holds no certificate: " + empty + " (named by SSL_CERT_FILE)"},
      {"missing directory",
       {{"SSL_CERT_FILE", own}, {"SSL_CERT_DIR", missing + ":" + missing + "2"}},
       "certificate directory not found: " + missing + ":" + missing + "2 (named by SSL_CERT_DIR)"},
      {"a file for a directory",
       {{"SSL_CERT_DIR", own}},
       "certificate directory not found: " + own + " (named by SSL_CERT_DIR)"},
      {"missing bundle",
       {{"CURL_CA_BUNDLE", missing}},
       "certificate file not found: " + missing + " (named by CURL_CA_BUNDLE)"},
      {"a directory for a bundle",
       {{"CURL_CA_BUNDLE", directory.string()}},
       "certificate file is a directory: " + directory.string() +
           " (named by CURL_CA_BUNDLE; a directory of certificates goes in SSL_CERT_DIR)"},
      {"controls in the value are shown",
       {{"SSL_CERT_FILE", "/none\n::error::x\x1b"}},
       "certificate file not found: /none\\n::error::x\\x1b (named by SSL_CERT_FILE)"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& test = cases[index];
    SCOPED_TRACE(test.name);
    // The system places exist and are valid, yet every case must fail. A bad variable is an error
    // and never falls back, even when CURL_CA_BUNDLE names a good file, as in "missing file".
    StoreScene scene(fresh_test_directory("root" + std::to_string(index)),
                     {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/"});
    for (const auto& [name, value] : test.variables) scene.set(name, value);
    const auto store = find_certificate_store();
    ASSERT_FALSE(store) << store->origin;
    // Control characters in a value are shown escaped: a newline appears as \n and the escape byte
    // as \x1b.
    EXPECT_EQ(store.error(), test.error);
  }
}

// A directory that holds no certificate, with no bundle beside it, cannot
// verify any server: the store says so instead of letting every server fail.
TEST(CertificateStore, AnEmptyDirectoryAloneIsNoStore) {
  const auto directory = fresh_test_directory("store");
  const std::string extra = (directory / "extra").string();
  // An empty directory, named by SSL_CERT_DIR only in the last case.
  make_place("empty:" + extra + "/");
  struct Case {
    std::string name;
    std::vector<std::string> places;
    std::optional<std::string> cert_dir;
    std::string shown;  // the directory as the message names it; "%" for the system's
  };
  const std::vector<Case> cases = {
      {"the system's directory", {"empty:/etc/ssl/certs/"}, std::nullopt, "%"},
      {"beside an empty bundle",
       {"empty:/etc/ssl/certs/", "empty:/etc/ssl/certs/ca-certificates.crt"},
       std::nullopt,
       "%"},
      {"named by SSL_CERT_DIR", {}, extra, extra + " (named by SSL_CERT_DIR)"},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const Case& test = cases[index];
    SCOPED_TRACE(test.name);
    StoreScene scene(fresh_test_directory("root" + std::to_string(index)), test.places);
    // std::nullopt in the first two cases keeps SSL_CERT_DIR unset, so the system's empty
    // directory is the one found.
    scene.set("SSL_CERT_DIR", test.cert_dir);
    const std::string& r = scene.root();
    const auto store = find_certificate_store();
    ASSERT_FALSE(store) << store->origin;
    // The message names the empty directory, as the system path or as the variable's value with
    // its source, then lists the bundle candidates that held no certificate.
    EXPECT_EQ(store.error(),
              "no trusted certificates found: the directory " +
                  (test.shown == "%" ? r + "/etc/ssl/certs" : test.shown) +
                  " holds no certificate, and none of " + r +
                  "/etc/ssl/certs/ca-certificates.crt, " + r +
                  "/etc/pki/tls/certs/ca-bundle.crt, " + r +
                  "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, " + r +
                  "/etc/ssl/ca-bundle.pem or " + r +
                  "/etc/ssl/cert.pem is a file of certificates; set SSL_CERT_FILE to a PEM file "
                  "of the certificate authorities to trust");
  }
}

// On Debian and Ubuntu the first well-known places are libcurl's own built-in
// defaults, so that the store there is the one libcurl used by itself.
TEST(CertificateStore, FirstPlacesAreLibcurlsBuiltInDefaults) {
  // A fresh easy handle reports libcurl's compiled-in CA bundle and CA directory.
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  char* file = nullptr;
  char* directory = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory);
  // Both are copied into strings before curl_easy_cleanup at the next step; a null pointer means
  // libcurl has no default for that part.
  const std::string built_in_file = file ? file : "";
  const std::string built_in_directory = directory ? directory : "";
  curl_easy_cleanup(handle);
  // Only a libcurl built with neither default is skipped. One that has just a file or just a
  // directory still has it compared.
  if (built_in_file.empty() && built_in_directory.empty()) {
    GTEST_SKIP() << "this libcurl has no built-in certificate store";
  }
  // The store's first candidates must be exactly libcurl's defaults, so that on such systems both
  // pick the same store.
  EXPECT_EQ(built_in_file, kSystemCertificateFiles.front());
  EXPECT_EQ(built_in_directory, kSystemCertificateDirectories.front());
}

// Plain HTTP needs no store: a request goes through without one.
TEST(CertificateStore, PlainHttpNeedsNoStore) {
  // No places and no variables, so find_certificate_store would fail here; the request must still
  // go through to the loopback server.
  const StoreScene scene(fresh_test_directory("store"), {});
  testing::LoopbackServer server([](const testing::ReceivedRequest&) {
    return testing::ScriptedResponse{testing::http_response(200, "OK", "plain")};
  });
  HttpRequest request;
  request.url = server.url("/feed.json");
  const auto response = http_request(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "plain");
}

}  // namespace
}  // namespace korvex
