#include "records/url_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(RedactUrl, HidesUserInfoAndQueryOnly) {
  struct Case {
    std::string url;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://user:secret@host/p?token=x", "https://***@host/p?***"},
      {"https://token@host:8443/feed.json", "https://***@host:8443/feed.json"},
      {"HTTP://a:p@ss@host/x", "HTTP://***@host/x"},
      {"https://host/p?sig=abc#part", "https://host/p?***#part"},
      {"https://host?key=1", "https://host?***"},
      {"https://user:pw@host?key=1", "https://***@host?***"},
      {"https://host/p?", "https://host/p?"},
      {"https://host/a@b/c", "https://host/a@b/c"},
      {"https://host/p#frag?not-a-query", "https://host/p#frag?not-a-query"},
      {"git+ssh://git:pw@example.org/repo.git", "git+ssh://***@example.org/repo.git"},
      {"https://example.org/feed.json", "https://example.org/feed.json"},
      {"git@example.org:team/repo.git", "git@example.org:team/repo.git"},
      {"./feeds/feed.json?x=1", "./feeds/feed.json?x=1"},
      {"1http://user:pw@host/", "1http://user:pw@host/"},
      {"", ""},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(redact_url(test.url), test.expected) << test.url;
  }
}

}  // namespace
}  // namespace korvex
