// The command-line framework knows no command's domain: its files include
// only the framework's own headers, the records and system layer below it and the generated
// version header, never a command, the CI gate, the importers or the pricing.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

bool allowed_include(const std::string& path) {
  return path.starts_with("cli/") || path.starts_with("records/") || path.starts_with("system/") ||
         path == "korvex_version.h";
}

TEST(FrameworkIncludes, NothingAboveTheRecords) {
  const std::filesystem::path framework = std::filesystem::path(KORVEX_SOURCE_DIR) / "src" / "cli";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(framework)) {
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("#include \"")) continue;
      const std::string path = line.substr(10, line.find('"', 10) - 10);
      EXPECT_TRUE(allowed_include(path)) << entry.path().filename() << " includes " << path;
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace korvex
