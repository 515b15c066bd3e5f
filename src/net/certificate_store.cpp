#include "net/certificate_store.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/environment.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

std::optional<std::string> variable(std::string_view name) {
  auto value = env_value(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool is_directory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// OpenSSL reads a certificate directory setting as a ':'-separated list and
// skips the entries it cannot open; one directory is enough.
bool names_a_directory(std::string_view list) {
  while (true) {
    const std::size_t colon = list.find(':');
    if (is_directory(std::string(list.substr(0, colon)))) return true;
    if (colon == std::string_view::npos) return false;
    list.remove_prefix(colon + 1);
  }
}

std::string named(std::string_view name, const std::string& value) {
  return fmt::format("{}={}", name, visible_text(value));
}

// The store the variables choose: SSL_CERT_FILE and SSL_CERT_DIR together,
// else CURL_CA_BUNDLE; nothing when none of them is set.
std::optional<std::expected<CertificateStore, std::string>> store_from_variables() {
  const auto file = variable("SSL_CERT_FILE");
  const auto directory = variable("SSL_CERT_DIR");
  if (file || directory) {
    if (file && !is_file(*file)) {
      return std::unexpected(fmt::format("certificate file not found: {} (named by SSL_CERT_FILE)",
                                         visible_text(*file)));
    }
    if (directory && !names_a_directory(*directory)) {
      return std::unexpected(fmt::format(
          "certificate directory not found: {} (named by SSL_CERT_DIR)", visible_text(*directory)));
    }
    CertificateStore store{file.value_or(""), directory.value_or(""), ""};
    if (file) store.origin = named("SSL_CERT_FILE", *file);
    if (directory) {
      store.origin += fmt::format("{}{}", file ? " and " : "", named("SSL_CERT_DIR", *directory));
    }
    return store;
  }
  if (const auto bundle = variable("CURL_CA_BUNDLE")) {
    if (!is_file(*bundle)) {
      return std::unexpected(fmt::format("certificate file not found: {} (named by CURL_CA_BUNDLE)",
                                         visible_text(*bundle)));
    }
    return CertificateStore{*bundle, "", named("CURL_CA_BUNDLE", *bundle)};
  }
  return std::nullopt;
}

template <std::size_t N>
std::vector<std::string> under_root(const std::array<std::string_view, N>& places) {
  const std::string root = variable(kTestCertificateRootVariable).value_or("");
  std::vector<std::string> paths;
  for (const std::string_view place : places) paths.push_back(root + std::string(place));
  return paths;
}

std::expected<CertificateStore, std::string> system_store() {
  const std::vector<std::string> files = under_root(kSystemCertificateFiles);
  const std::vector<std::string> directories = under_root(kSystemCertificateDirectories);
  CertificateStore store;
  store.from_system = true;
  for (const std::string& file : files) {
    if (is_file(file)) {
      store.file = file;
      break;
    }
  }
  for (const std::string& directory : directories) {
    if (is_directory(directory)) {
      store.directory = directory;
      break;
    }
  }
  if (store.file.empty() && store.directory.empty()) {
    std::vector<std::string> shown;
    for (const std::string& file : files) shown.push_back(visible_text(file));
    for (const std::string& directory : directories) {
      shown.push_back(fmt::format("the directory {}", visible_text(directory)));
    }
    const std::string last = shown.back();
    shown.pop_back();
    return std::unexpected(fmt::format(
        "no trusted certificates found: SSL_CERT_FILE, SSL_CERT_DIR and CURL_CA_BUNDLE are not "
        "set, and none of {} or {} exists; set SSL_CERT_FILE to a PEM file of the certificate "
        "authorities to trust",
        fmt::join(shown, ", "), last));
  }
  if (store.file.empty() || store.directory.empty()) {
    store.origin = visible_text(store.file + store.directory);
  } else {
    store.origin =
        fmt::format("{} and {}", visible_text(store.file), visible_text(store.directory));
  }
  return store;
}

}  // namespace

std::expected<CertificateStore, std::string> find_certificate_store() {
  if (auto chosen = store_from_variables()) return std::move(*chosen);
  return system_store();
}

}  // namespace korvex
