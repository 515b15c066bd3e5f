#include "pricing/feed_sync.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feed_key.h"
#include "net/http_client.h"
#include "pricing_test_support.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "support/loopback_server.h"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using testing::closed_port;
using testing::fixture_path;
using testing::http_response;
using testing::LoopbackServer;
using testing::read_text_file;
using testing::ReceivedRequest;
using testing::ScriptedResponse;
using testing::SilentListener;
using testing::write_text_file;

// A key pair generated for the test run: feeds signed with it verify only
// with settings that carry its public key.
class TestSigner {
 public:
  TestSigner() {
    settings_.public_key = key_.public_key();
    // A deadline that only a hung exchange reaches, even under heavy load.
    settings_.timeout = 60s;
  }

  // A signed feed document around the snapshot text.
  std::string feed(std::string_view snapshot_text) const {
    return testing::signed_feed(key_, testing::base64url(snapshot_text));
  }

  FeedSyncSettings settings() const { return settings_; }

 private:
  testing::FeedKey key_ = testing::FeedKey::random();
  FeedSyncSettings settings_;
};

const std::string kSnapshot = R"({"catalogVersion":"2027-02-03","rates":[
  {"provider":"openai","model":"gpt-4o","promptUsdPerMillion":2,"completionUsdPerMillion":8,
   "contextWindowTokens":128000},
  {"provider":"acme","model":"acme-large","promptUsdPerMillion":1.5,
   "completionUsdPerMillion":6,"contextWindowTokens":32000}]})";

// The cache text a sync writes: the feed document, pretty-printed.
std::string pretty(std::string_view document) {
  return to_json_text(*read_json_document(document), true);
}

class FeedSync : public testing::PricingSandbox {};

TEST_F(FeedSync, StoresTheFetchedFeedWhateverTheSchemeCase) {
  const TestSigner signer;
  const std::string feed = signer.feed(kSnapshot);
  LoopbackServer server(
      [&](const ReceivedRequest&) { return ScriptedResponse{http_response(200, "OK", feed)}; });
  const std::string address = server.url("/feed.json");
  for (const std::string& source : {address, "HTTP" + address.substr(4)}) {
    SCOPED_TRACE(source);
    write_text_file(cache_file(), "previous cache");
    const auto snapshot = sync_catalog_feed(source, signer.settings());
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(snapshot->catalog_version, "2027-02-03");
    ASSERT_EQ(snapshot->rates.size(), 2u);
    EXPECT_EQ(snapshot->rates[1].model, "acme-large");
    EXPECT_EQ(read_text_file(cache_file()), pretty(feed));
  }
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].method, "GET");
  EXPECT_EQ(server.requests()[1].target, "/feed.json");
  // No temporary file stays beside the cache.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"catalog.json"});
}

TEST_F(FeedSync, ReadsALocalFeedAndCreatesTheCacheDirectory) {
  const TestSigner signer;
  const std::string feed = signer.feed(kSnapshot);
  write_text_file(dir() / "feed.json", feed);
  const std::filesystem::path home = dir() / "new" / "home";
  const testing::EnvGuard korvex_home("KORVEX_HOME", home.string());
  const auto snapshot = sync_catalog_feed("feed.json", signer.settings());
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->catalog_version, "2027-02-03");
  EXPECT_EQ(read_text_file(home / "catalog.json"), pretty(feed));
}

TEST_F(FeedSync, TheCompiledInKeyIsTheDefault) {
  const auto snapshot = sync_catalog_feed(fixture_path("feeds/feed-2026-10-13.json").string());
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->catalog_version, "2026-10-13");

  const TestSigner signer;
  write_text_file(dir() / "feed.json", signer.feed(kSnapshot));
  const auto refused = sync_catalog_feed("feed.json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      "Catalog feed signature is invalid. Refusing to use unsigned or tampered pricing data.");
}

TEST_F(FeedSync, FailuresLeaveTheCacheUntouched) {
  const TestSigner signer;
  const std::string feed = signer.feed(kSnapshot);
  std::string tampered = feed;
  tampered[tampered.find("\"payload\":\"") + 12] ^= 1;
  const SilentListener ftp;
  const std::string ftp_location =
      "Location: ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/feed.json\r\n";
  LoopbackServer server([&](const ReceivedRequest& request) -> ScriptedResponse {
    if (request.target.starts_with("/missing")) return {http_response(404, "Not Found", "")};
    if (request.target == "/broken") return {http_response(500, "Server Error", "oops")};
    if (request.target == "/html") return {http_response(200, "OK", "<html>")};
    if (request.target == "/tampered") return {http_response(200, "OK", tampered)};
    if (request.target == "/ftp") {
      return {http_response(302, "Found", "", ftp_location)};
    }
    if (request.target == "/huge") {
      return {http_response(200, "OK", std::string(kMaxHttpResponseBody + 1, ' '))};
    }
    return {http_response(200, "OK", feed), 3s};  // too slow for the deadline below
  });
  const std::string port = std::to_string(server.port());
  write_text_file(dir() / "not-json.json", "{\"format\": ");
  std::filesystem::create_directory(dir() / "a-directory");

  struct Case {
    std::string source;
    std::string expected;  // the whole message, or its start when it ends in "..."
    std::chrono::milliseconds timeout = 60s;
  };
  const std::vector<Case> cases = {
      {"http://user:secret@127.0.0.1:" + port + "/missing?token=abc",
       "Catalog download failed: HTTP 404 from http://***@127.0.0.1:" + port + "/missing?***"},
      {server.url("/broken"), "Catalog download failed: HTTP 500 from " + server.url("/broken")},
      {server.url("/html"), "Catalog download failed: expected value at line 1 column 1"},
      {server.url("/tampered"),
       "Catalog feed signature is invalid. Refusing to use unsigned or tampered pricing data."},
      // Refused before any connection (see below), in words that depend on the HTTP library.
      {server.url("/ftp"), "Catalog download failed: ..."},
      {server.url("/huge"), "Catalog download failed: response body exceeds the limit..."},
      // The only row with a short deadline: no other row may race one (the body over
      // the limit takes the server a while to build on a busy machine).
      {server.url("/slow"), "Catalog download failed: Operation timed out...", 300ms},
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/feed.json",
       "Catalog download failed: Failed to connect to 127.0.0.1..."},
      {"missing-feed.json", "Catalog feed file not found: missing-feed.json"},
      {"a-directory", "Catalog feed file not found: a-directory"},
      {"not-json.json", "EOF while parsing an object at line 1 column 12"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.source);
    write_text_file(cache_file(), "previous cache");
    FeedSyncSettings settings = signer.settings();
    settings.timeout = test.timeout;
    const auto result = sync_catalog_feed(test.source, settings);
    ASSERT_FALSE(result);
    if (test.expected.ends_with("...")) {
      EXPECT_TRUE(result.error().starts_with(test.expected.substr(0, test.expected.size() - 3)))
          << result.error();
    } else {
      EXPECT_EQ(result.error(), test.expected);
    }
    EXPECT_EQ(read_text_file(cache_file()), "previous cache");
  }
  EXPECT_FALSE(ftp.contacted()) << "the redirect to ftp:// was followed";
}

TEST_F(FeedSync, ACacheThatCannotBeWrittenIsAnError) {
  const TestSigner signer;
  write_text_file(dir() / "feed.json", signer.feed(kSnapshot));
  write_text_file(dir() / "occupied", "a file where the cache directory should be");
  const testing::EnvGuard korvex_home("KORVEX_HOME", (dir() / "occupied").string());
  const auto result = sync_catalog_feed("feed.json", signer.settings());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().ends_with("(os error 20)")) << result.error();
  EXPECT_EQ(read_text_file(dir() / "occupied"), "a file where the cache directory should be");
}

}  // namespace
}  // namespace korvex
