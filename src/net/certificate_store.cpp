#include "net/certificate_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/visible_text.h"
#include "system/environment.h"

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

// OpenSSL loads a bundle file only when it holds at least one PEM block; an
// empty or unreadable one fails every request that uses it.
bool holds_a_certificate(const std::string& path) {
  constexpr std::string_view kMarker = "-----BEGIN ";
  std::ifstream in(path, std::ios::binary);
  std::string window;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    window.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (window.find(kMarker) != std::string::npos) return true;
    window.erase(0, window.size() - std::min(window.size(), kMarker.size() - 1));
  }
  return false;
}

// OpenSSL finds a certificate in a directory under the hash of its subject:
// eight hexadecimal digits, a dot and a number ("5ad8a5d6.0").
bool is_hashed_name(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return std::all_of(name.begin(), name.begin() + 8, hex) &&
         std::all_of(name.begin() + 9, name.end(), digit);
}

bool directory_holds_a_certificate(const std::string& path) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
       entry.increment(error)) {
    if (is_hashed_name(entry->path().filename().string())) return true;
  }
  return false;
}

// OpenSSL reads a certificate directory setting as a ':'-separated list and
// skips the entries it cannot open.
std::vector<std::string> directory_list(std::string_view list) {
  std::vector<std::string> directories;
  while (true) {
    const std::size_t colon = list.find(':');
    directories.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return directories;
    list.remove_prefix(colon + 1);
  }
}

std::string named(std::string_view name, const std::string& value) {
  return fmt::format("{}={}", name, visible_text(value));
}

// One part of the store: its path and how messages name it; no path when the
// part has none.
struct Part {
  std::string path;
  std::string origin;
  bool from_variable = false;
};

std::expected<Part, std::string> named_file(std::string_view variable_name,
                                            const std::string& path) {
  if (is_directory(path)) {
    return std::unexpected(fmt::format(
        "certificate file is a directory: {} (named by {}; a directory of certificates goes in "
        "SSL_CERT_DIR)",
        visible_text(path), variable_name));
  }
  if (!is_file(path)) {
    return std::unexpected(fmt::format("certificate file not found: {} (named by {})",
                                       visible_text(path), variable_name));
  }
  if (!holds_a_certificate(path)) {
    return std::unexpected(fmt::format("certificate file holds no certificate: {} (named by {})",
                                       visible_text(path), variable_name));
  }
  return Part{path, named(variable_name, path), true};
}

template <std::size_t N>
std::vector<std::string> under_root(const std::string& root,
                                    const std::array<std::string_view, N>& places) {
  std::vector<std::string> paths;
  for (const std::string_view place : places) paths.push_back(root + std::string(place));
  return paths;
}

// SSL_CERT_FILE, else CURL_CA_BUNDLE, else the first well-known bundle that
// holds a certificate; an empty part when there is none.
std::expected<Part, std::string> file_part(const std::vector<std::string>& candidates) {
  for (const std::string_view name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
    if (const auto path = variable(name)) return named_file(name, *path);
  }
  for (const std::string& candidate : candidates) {
    if (is_file(candidate) && holds_a_certificate(candidate)) {
      return Part{candidate, visible_text(candidate)};
    }
  }
  return Part{};
}

// SSL_CERT_DIR, else the first well-known directory that exists; an empty
// part when there is none.
std::expected<Part, std::string> directory_part(const std::vector<std::string>& candidates) {
  if (const auto list = variable("SSL_CERT_DIR")) {
    const auto directories = directory_list(*list);
    if (std::none_of(directories.begin(), directories.end(), is_directory)) {
      return std::unexpected(fmt::format(
          "certificate directory not found: {} (named by SSL_CERT_DIR)", visible_text(*list)));
    }
    return Part{*list, named("SSL_CERT_DIR", *list), true};
  }
  for (const std::string& candidate : candidates) {
    if (is_directory(candidate)) return Part{candidate, visible_text(candidate)};
  }
  return Part{};
}

// The places as messages show them (each through visible_text), as "a, b or c"
// (there are always two or more).
std::string either_of(std::vector<std::string> shown) {
  const std::string last = shown.back();
  shown.pop_back();
  return fmt::format("{} or {}", fmt::join(shown, ", "), last);
}

std::vector<std::string> shown_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> shown;
  for (const std::string& path : paths) shown.push_back(visible_text(path));
  return shown;
}

constexpr std::string_view kChooseAFile =
    "set SSL_CERT_FILE to a PEM file of the certificate authorities to trust";

std::string no_store_error(const std::vector<std::string>& files,
                           const std::vector<std::string>& directories) {
  std::vector<std::string> places = shown_paths(files);
  for (const std::string& directory : directories) {
    places.push_back("the directory " + visible_text(directory));
  }
  return fmt::format(
      "no trusted certificates found: SSL_CERT_FILE, SSL_CERT_DIR and CURL_CA_BUNDLE are not "
      "set, and none of {} exists; {}",
      either_of(places), kChooseAFile);
}

// A directory alone that holds no certificate cannot verify any server.
std::string empty_directory_error(const Part& directory, const std::vector<std::string>& files) {
  return fmt::format(
      "no trusted certificates found: the directory {}{} holds no certificate, and none of {} is "
      "a file of certificates; {}",
      visible_text(directory.path), directory.from_variable ? " (named by SSL_CERT_DIR)" : "",
      either_of(shown_paths(files)), kChooseAFile);
}

}  // namespace

std::expected<CertificateStore, std::string> find_certificate_store() {
  const std::string root = variable(kTestCertificateRootVariable).value_or("");
  const std::vector<std::string> files = under_root(root, kSystemCertificateFiles);
  const std::vector<std::string> directories = under_root(root, kSystemCertificateDirectories);
  const auto file = file_part(files);
  if (!file) return std::unexpected(file.error());
  const auto directory = directory_part(directories);
  if (!directory) return std::unexpected(directory.error());
  if (file->path.empty()) {
    if (directory->path.empty()) return std::unexpected(no_store_error(files, directories));
    const auto listed = directory_list(directory->path);
    if (std::none_of(listed.begin(), listed.end(), directory_holds_a_certificate)) {
      return std::unexpected(empty_directory_error(*directory, files));
    }
  }
  CertificateStore store{file->path, directory->path, file->origin, !file->from_variable};
  if (!directory->origin.empty()) {
    store.origin += fmt::format("{}{}", store.origin.empty() ? "" : " and ", directory->origin);
  }
  return store;
}

}  // namespace korvex
