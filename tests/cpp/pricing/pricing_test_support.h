#pragma once

// Helpers for the pricing tests: fixture paths, and a private working
// directory with its own KORVEX_HOME.

#include <filesystem>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/environment.h"
#include "support/files.h"

namespace korvex::testing {

inline std::filesystem::path fixture_path(std::string_view relative) {
  return std::filesystem::path(KORVEX_FIXTURES_DIR) / relative;
}

// A fresh temporary working directory that is also KORVEX_HOME, with
// KORVEX_PRICING_FILE unset.
class PricingSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_.emplace("korvex-pricing");
    variables_.emplace();
    variables_->set("KORVEX_HOME", dir().string());
    variables_->set("KORVEX_PRICING_FILE", std::nullopt);
  }
  void TearDown() override {
    variables_.reset();
    directory_.reset();
  }

  const std::filesystem::path& dir() const { return directory_->path(); }
  std::filesystem::path cache_file() const { return dir() / "catalog.json"; }

 private:
  std::optional<ScopedWorkingDirectory> directory_;
  std::optional<EnvGuard> variables_;
};

}  // namespace korvex::testing
