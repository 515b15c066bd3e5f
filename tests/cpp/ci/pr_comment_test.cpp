/*
 * Tests the helpers that post a report as a GitHub pull-request comment: reading the API base from
 * GITHUB_API_URL and deciding whether the token may be sent to it, checking the repository name,
 * prefixing the report with a hidden marker and cutting it to the comment size limit, and the
 * upsert that pages through an issue's comments to update the marked one or create a new one. The
 * upsert tests point GITHUB_API_URL at a LoopbackServer, so every request the function makes is
 * captured and its target, headers and body can be compared. Each case builds its own
 * TestEnvironment inside a block or loop body.
 */
#include "ci/pr_comment.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "records/text_width.h"
#include "support/loopback_server.h"
#include "test_environment.h"

namespace korvex {
namespace {

using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::ScriptedResponse;
using testing::TestEnvironment;

// The base is returned exactly as set, trailing slash included and never normalised. Each value in
// the loop, and an unset variable, yields the public API base instead.
TEST(PrComment, ApiBaseComesFromTheEnvironmentUnchanged) {
  {
    TestEnvironment environment({{"GITHUB_API_URL", "https://ghe.example.com/api/v3/"}});
    EXPECT_EQ(github_api_base(), "https://ghe.example.com/api/v3/");
  }
  for (const char* value : {"", "\xff"}) {
    TestEnvironment environment({{"GITHUB_API_URL", value}});
    EXPECT_EQ(github_api_base(), "https://api.github.com");
  }
  // With no variables given, the default base is expected.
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
  // The base is streamed on failure so the failing case is named in the output.
  for (const Case& c : cases) EXPECT_EQ(is_trusted_api_base(c.base), c.trusted) << c.base;
}

// A valid value is exactly two non-empty parts around one slash. Dot-only parts such as ".." or
// ".", spaces, "?" or "#", and percent escapes all fail, so a value like "owner/%2e%2e" cannot
// reach a request URL.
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

// The marker is the first line, and the report follows right after its line feed. This is the same
// prefix the upsert cases below expect at the start of the report comment.
TEST(PrComment, ShortBodyIsMarkerThenReport) {
  EXPECT_EQ(comment_body("## Report\n\nline"), "<!-- korvex-gate-report -->\n## Report\n\nline");
}

// The report is about 700 lines of 100 bytes each (99 "x" plus a line feed), followed by "last".
// That is over the limit, which is counted in UTF-16 units through utf16_length.
TEST(PrComment, LongBodyIsCutAtALineWithANote) {
  const std::string line(99, 'x');
  std::string report;
  while (report.size() < 70000) report += line + "\n";
  report += "last";
  const std::string body = comment_body(report);
  EXPECT_LE(utf16_length(body), kMaxCommentCharacters);
  EXPECT_TRUE(body.starts_with("<!-- korvex-gate-report -->\n" + line + "\n"));
  const std::size_t note = body.find(
      "\n---\n*The rest of this report was cut here to fit GitHub's "
      "size limit for a comment.");
  ASSERT_NE(note, std::string::npos);
  EXPECT_TRUE(body.ends_with("in the `--report` file when one was written.*"));
  // Everything before the note is whole lines of the report.
  const std::string kept = body.substr(std::string("<!-- korvex-gate-report -->\n").size(),
                                       note - std::string("<!-- korvex-gate-report -->\n").size());
  // Every kept line is 100 bytes, so a length divisible by 100 shows the cut fell on a line end
  // and no partial line survived.
  EXPECT_EQ(kept.size() % 100, 0u);
  // More than 600 of the roughly 700 lines must remain, so the cut cannot land far earlier than
  // the limit requires.
  EXPECT_GT(kept.size(), 60000u);
}

// Each data line is 57 bytes but 37 UTF-16 units: 4 spaces, 10 emoji at 4 bytes or 2 units each,
// and 13 bytes for ": [0.1, 0.2]" and the line feed. The cut therefore lands inside the mermaid
// fence.
TEST(PrComment, CutInsideACodeBlockClosesIt) {
  std::string report = "## Report\n```mermaid\n";
  // Characters outside the basic plane count two towards the limit.
  while (report.size() < 200000) report += "    😀😀😀😀😀😀😀😀😀😀: [0.1, 0.2]\n";
  report += "```\n";
  const std::string body = comment_body(report);
  EXPECT_LE(utf16_length(body), kMaxCommentCharacters);
  // The body keeps a whole data line, then adds a closing fence and a blank line before the note,
  // so the note is not read as part of the code block.
  EXPECT_NE(body.find("[0.1, 0.2]\n```\n\n---\n*The rest of this report was cut here"),
            std::string::npos);
}

// Builds a JSON array of `count` comments with ids 0 to count-1, none carrying the marker. With
// 100 of them the page is full, and the "marker on page 2" case expects a request for page 2 next.
std::string unmarked_page(int count) {
  std::string page = "[";
  for (int i = 0; i < count; ++i) {
    // The doubled braces are fmt escapes for literal "{" and "}". The comma is written only before
    // the second and later elements.
    page += fmt::format("{}{{\"id\":{},\"body\":\"comment {}\"}}", i ? "," : "", i, i);
  }
  return page + "]";
}

// Each case scripts the list pages and their status and gives the exact target sequence. That is
// list pages from 1, then either a write to the found comment's own URL (update) or to the issue's
// comments URL (create). A failed list stops after page 1 with no write.
TEST(UpsertPrComment, FindsTheMarkedCommentOrCreatesOne) {
  const std::string list = "/repos/octo/widgets/issues/42/comments?per_page=100&page=";
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // answers to the list requests, by page
    int list_status;
    std::vector<std::string> targets;
    std::string outcome;  // "created", "updated" or the error text
  };
  const Case cases[] = {
      {"no comments",
       {"[]"},
       200,
       {list + "1", "/repos/octo/widgets/issues/42/comments"},
       "created"},
      {"marker on page 2",
       {unmarked_page(100),
        R"([{"id":3,"body":"x"},{"id":77,"body":"<!-- korvex-gate-report -->\nold"}])"},
       200,
       {list + "1", list + "2", "/repos/octo/widgets/issues/comments/77"},
       "updated"},
      // A person's comment that quotes the marker is never taken for the report.
      {"quoted in the middle: not a match, a new comment is created",
       {R"([{"id":5,"body":"why does <!-- korvex-gate-report --> show up?"},
            {"id":6,"body":" <!-- korvex-gate-report -->"}])"},
       200,
       {list + "1", "/repos/octo/widgets/issues/42/comments"},
       "created"},
      {"quoted before the report: the report is updated",
       {R"([{"id":5,"body":"> <!-- korvex-gate-report -->"},
            {"id":9,"body":"<!-- korvex-gate-report -->\n## Report"}])"},
       200,
       {list + "1", "/repos/octo/widgets/issues/comments/9"},
       "updated"},
      {"list refused", {"{}"}, 404, {list + "1"}, "GitHub API returned HTTP 404 (Not Found)"},
      {"page not JSON", {"<html>"}, 200, {list + "1"}, "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any non-GET request is answered with 201. A GET gets the scripted page for its number, or an
    // empty array beyond the scripted pages.
    LoopbackServer server([&](const ReceivedRequest& request) {
      if (request.method != "GET")
        return ScriptedResponse{testing::http_response(201, "Created", "{}")};
      // The page number is the text after the last "=": ".../comments?per_page=100&page=2" gives
      // 2, and c.pages[1] is served.
      const std::size_t page = std::stoul(request.target.substr(request.target.rfind('=') + 1));
      const std::string body = page <= c.pages.size() ? c.pages[page - 1] : "[]";
      return ScriptedResponse{
          testing::http_response(c.list_status, c.list_status == 200 ? "OK" : "Not Found", body)};
    });
    // The loopback server's plain http base is accepted by is_trusted_api_base, so the token is
    // sent to it.
    TestEnvironment environment({{"GITHUB_API_URL", server.url("")}});
    // Pull request 42 appears in the targets as issues/42: comments are listed and created through
    // the issue comment endpoints.
    const auto outcome = upsert_pr_comment("tok", "octo/widgets", 42, "## Report");
    const std::vector<ReceivedRequest> requests = server.requests();
    std::vector<std::string> targets;
    for (const ReceivedRequest& request : requests) targets.push_back(request.target);
    EXPECT_EQ(targets, c.targets);
    // "error" marks a failure whose text is not checked, such as a page that is not JSON.
    if (c.outcome == "error") {
      EXPECT_FALSE(outcome.has_value());
    } else {
      const auto text = [](CommentOutcome done) {
        return done == CommentOutcome::Created ? "created" : "updated";
      };
      // Success is mapped to "created" or "updated" and failure to its error text, so one expected
      // string covers both.
      EXPECT_EQ(outcome ? std::string(text(*outcome)) : outcome.error(), c.outcome);
    }
    // Reads and writes alike must carry exactly these four headers, in this order and with these
    // values. Any other header is dropped by the filter before comparing.
    for (const ReceivedRequest& request : requests) {
      std::vector<std::pair<std::string, std::string>> sent;
      for (const auto& header : request.headers) {
        if (header.first == "Authorization" || header.first == "Accept" ||
            header.first == "X-GitHub-Api-Version" || header.first == "User-Agent") {
          sent.push_back(header);
        }
      }
      EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{
                          {"Authorization", "Bearer tok"},
                          {"Accept", "application/vnd.github+json"},
                          {"X-GitHub-Api-Version", "2022-11-28"},
                          {"User-Agent", "korvex/1.2642.0"}}));
      // Only writes carry a body: the comment_body output as JSON, with the line feed escaped as
      // \n.
      if (request.method != "GET") {
        EXPECT_EQ(request.body, R"({"body":"<!-- korvex-gate-report -->\n## Report"})");
        EXPECT_EQ(*request.header("Content-Type"), "application/json");
      }
    }
  }
}

// Both refusals must happen before any request is made. The final check shows the bad repository
// never reached the loopback server.
TEST(UpsertPrComment, RefusesBeforeAnyRequest) {
  LoopbackServer server([](const ReceivedRequest&) {
    return ScriptedResponse{testing::http_response(200, "OK", "[]")};
  });
  {
    // This base is not the server at all, so this refusal is checked only by its error text, which
    // names the base.
    TestEnvironment environment({{"GITHUB_API_URL", "http://api.example.invalid"}});
    EXPECT_EQ(upsert_pr_comment("tok", "octo/widgets", 1, "r").error(),
              "not sending the GitHub token to http://api.example.invalid: the API base must use "
              "https (plain http only on a loopback address)");
  }
  TestEnvironment environment({{"GITHUB_API_URL", server.url("")}});
  EXPECT_EQ(upsert_pr_comment("tok", "octo/../users", 1, "r").error(),
            "GITHUB_REPOSITORY is not of the form owner/name");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace korvex
