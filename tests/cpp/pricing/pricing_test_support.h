#pragma once

// Helpers for the pricing tests: a private working directory with its own
// KORVEX_HOME, and capture of what a call writes to standard error.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "records/console.h"

namespace korvex::testing {

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::filesystem::path fixture_path(std::string_view relative) {
  return std::filesystem::path(KORVEX_FIXTURES_DIR) / relative;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh temporary working directory that is also KORVEX_HOME, with
// KORVEX_PRICING_FILE unset.
class PricingSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvex-pricing-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    home_.emplace("KORVEX_HOME", dir_.string());
    pricing_file_.emplace("KORVEX_PRICING_FILE", std::nullopt);
  }
  void TearDown() override {
    pricing_file_.reset();
    home_.reset();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path cache_file() const { return dir_ / "catalog.json"; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
  std::optional<ScopedEnv> home_;
  std::optional<ScopedEnv> pricing_file_;
};

// Runs the function with standard error redirected to a file and returns what
// was written there.
inline std::string capture_stderr(const std::function<void()>& run) {
  flush_output();
  // temp_directory_path honours TMPDIR.
  std::string path = (std::filesystem::temp_directory_path() / "korvex-stderr-XXXXXX").string();
  const int file = ::mkstemp(path.data());
  const int saved = ::dup(2);
  ::dup2(file, 2);
  run();
  flush_output();
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  std::string text = read_text_file(path);
  ::unlink(path.c_str());
  return text;
}

}  // namespace korvex::testing
