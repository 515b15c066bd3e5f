#pragma once

// Setting and unsetting environment variables for a scope.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace korvex::testing {

// Sets or unsets variables and puts each one's earlier state back when
// dropped.
class EnvGuard {
 public:
  EnvGuard() = default;
  // Sets (or, given nothing, unsets) the one variable.
  EnvGuard(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }

  ~EnvGuard() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace korvex::testing
