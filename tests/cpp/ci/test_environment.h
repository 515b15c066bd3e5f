#pragma once

// Helpers for the ci tests: a process environment made of exactly the given variables, and
// temporary files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "system/environment.h"

namespace korvex::testing {

// Installs an environment of exactly these NAME, VALUE pairs for the scope.
class TestEnvironment {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;

  explicit TestEnvironment(std::initializer_list<std::pair<std::string, std::string>> entries)
      : TestEnvironment(Variables(entries)) {}
  explicit TestEnvironment(Variables entries) : snapshot_{std::move(entries)}, scope_(snapshot_) {}

 private:
  EnvironmentSnapshot snapshot_;
  ScopedEnvironment scope_;
};

// A file under a fresh temporary directory, removed with the directory.
class TempFile {
 public:
  explicit TempFile(const std::string& content, const std::string& name = "file") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvex-ci-test-XXXXXX").string();
    directory_ = ::mkdtemp(pattern.data());
    path_ = (std::filesystem::path(directory_) / name).string();
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::filesystem::remove_all(directory_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace korvex::testing
