#include "ci/pr_comment.h"

#include <string>

#include <gtest/gtest.h>

#include "test_environment.h"
#include "records/text_width.h"

namespace korvex {
namespace {

using testing::TestEnvironment;

TEST(PrComment, ApiBaseComesFromTheEnvironmentUnchanged) {
  {
    TestEnvironment environment({{"GITHUB_API_URL", "https://ghe.example.com/api/v3/"}});
    EXPECT_EQ(github_api_base(), "https://ghe.example.com/api/v3/");
  }
  for (const char* value : {"", "\xff"}) {
    TestEnvironment environment({{"GITHUB_API_URL", value}});
    EXPECT_EQ(github_api_base(), "https://api.github.com");
  }
  TestEnvironment environment({});
  EXPECT_EQ(github_api_base(), "https://api.github.com");
}

TEST(PrComment, TokenGoesOnlyToHttpsOrLoopbackHttp) {
  struct Case {
    const char* base;
    bool trusted;
  };
  const Case cases[] = {
      {"https://api.github.com", true},
      {"HTTPS://ghe.example.com/api/v3", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.255.3.4/api", true},
      {"http://localhost:9000/", true},
      {"HTTP://LocalHost", true},
      {"http://[::1]:8080/x", true},
      {"http://api.github.com", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.1.evil.com", false},
      {"http://127.0.0.256", false},
      {"http://127.0.0", false},
      {"http://localhost.evil.com", false},
      {"http://[::2]:80", false},
      {"http://user@127.0.0.1", false},
      {"http://evil.com@127.0.0.1", false},
      {"http://127.0.0.1\\@evil.com", false},
      {"http://evil.com#@127.0.0.1", false},
      {"ftp://127.0.0.1", false},
      {"127.0.0.1:8080", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_trusted_api_base(c.base), c.trusted) << c.base;
}

TEST(PrComment, RepositoryMustBeOwnerSlashName) {
  struct Case {
    const char* repository;
    bool valid;
  };
  const Case cases[] = {
      {"octo-org/my_repo.js", true},
      {"A1/b", true},
      {"owner", false},
      {"owner/", false},
      {"/name", false},
      {"owner/name/extra", false},
      {"owner/..", false},
      {"./name", false},
      {"owner/na me", false},
      {"owner/name?x=1", false},
      {"owner/name#frag", false},
      {"owner/%2e%2e", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_repository_name(c.repository), c.valid) << c.repository;
}

TEST(PrComment, ShortBodyIsMarkerThenReport) {
  EXPECT_EQ(comment_body("## Report\n\nline"), "<!-- korvex-gate-report -->\n## Report\n\nline");
}

TEST(PrComment, LongBodyIsCutAtALineWithANote) {
  const std::string line(99, 'x');
  std::string report;
  while (report.size() < 70000) report += line + "\n";
  report += "last";
  const std::string body = comment_body(report);
  EXPECT_LE(utf16_length(body), kMaxCommentCharacters);
  EXPECT_TRUE(body.starts_with("<!-- korvex-gate-report -->\n" + line + "\n"));
  const std::size_t note = body.find("\n---\n*This comment was cut");
  ASSERT_NE(note, std::string::npos);
  EXPECT_TRUE(body.ends_with("in the `--report` file when one was written.*"));
  // Everything before the note is whole lines of the report.
  const std::string kept = body.substr(std::string("<!-- korvex-gate-report -->\n").size(),
                                       note - std::string("<!-- korvex-gate-report -->\n").size());
  EXPECT_EQ(kept.size() % 100, 0u);
  EXPECT_GT(kept.size(), 60000u);
}

TEST(PrComment, CutInsideACodeBlockClosesIt) {
  std::string report = "## Report\n```mermaid\n";
  // Characters outside the basic plane count two towards the limit.
  while (report.size() < 200000) report += "    😀😀😀😀😀😀😀😀😀😀: [0.1, 0.2]\n";
  report += "```\n";
  const std::string body = comment_body(report);
  EXPECT_LE(utf16_length(body), kMaxCommentCharacters);
  EXPECT_NE(body.find("[0.1, 0.2]\n```\n\n---\n*This comment was cut"), std::string::npos);
}

}  // namespace
}  // namespace korvex
