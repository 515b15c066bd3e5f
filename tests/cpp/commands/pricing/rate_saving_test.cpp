// Saving a rate into the custom pricing file when the file's directory refuses new files: the
// file is left as it was, and the message says so and names the directory, as every other writer's.

#include "commands/pricing/rate_saving.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/files.h"

namespace korvex {
namespace {

TEST(SaveRateEntry, ADirectoryThatRefusesNewFilesLeavesTheFileAsItWas) {
  const std::filesystem::path dir = testing::fresh_test_directory("korvex_rate_saving");
  const std::string path = (dir / "korvex.pricing.json").string();
  testing::write_text_file(path, "[]");
  ::chmod(path.c_str(), 0666);
  ::chmod(dir.c_str(), 0555);
  const std::string expected = fmt::format(
      "Error: could not write {}: could not create a new file in the directory {} (Permission "
      "denied (os error 13)) to replace the file whole; it was left as it was",
      path, dir.string());
  // In a child process that, under root, drops to an ordinary user first, so that the
  // directory's permission bits apply.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    boost::json::object entry;
    entry["model"] = "m";
    entry["provider"] = "p";
    const auto saved = save_rate_entry(path, entry);
    if (saved) ::_exit(1);
    ::_exit(saved.error() == expected ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(dir.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "1: written, 2: another message, 3: could not drop root";
  EXPECT_EQ(testing::read_text_file(path), "[]");
}

}  // namespace
}  // namespace korvex
