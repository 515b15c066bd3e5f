// The annotations of the ci command: workflow commands in GitHub Actions, console lines elsewhere.
#include "commands/ci/ci_annotations.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/environment.h"

namespace korvex {
namespace {

using testing::capture_fd;
using testing::EnvGuard;

TEST(CiAnnotations, AreWorkflowCommandsOnlyInGitHubActions) {
  EnvGuard env;
  env.set("GITHUB_ACTIONS", "true");
  std::string err;
  const std::string out = capture_fd(STDOUT_FILENO, [&] {
    err = capture_fd(STDERR_FILENO, [] {
      annotate_warning("50% done\nnext");
      annotate_error("bad\r\nrun");
    });
  });
  // A literal percent becomes %25 and the newline and carriage return become %0A and %0D, so each
  // message stays on one workflow-command line on stdout.
  EXPECT_EQ(out, "::warning::50%25 done%0Anext\n::error::bad%0D%0Arun\n");
  EXPECT_EQ(err, "");

  // Only the exact value "true" counts: upper case, 1 and an empty value all give the console
  // form, where errors print plainly and warnings follow a warning sign, on stderr with nothing on
  // stdout.
  for (const char* value : {"TRUE", "1", ""}) {
    env.set("GITHUB_ACTIONS", std::string(value));
    std::string console;
    const std::string plain_out = capture_fd(STDOUT_FILENO, [&] {
      console = capture_fd(STDERR_FILENO, [] {
        annotate_error("broken 100%");
        annotate_warning("careful");
      });
    });
    EXPECT_EQ(plain_out, "") << value;
    EXPECT_EQ(console, "broken 100%\n⚠️ careful\n") << value;
  }
}

}  // namespace
}  // namespace korvex
