#include "net/http_client.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/loopback_server.h"
#include "system/cancellation.h"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using testing::closed_port;
using testing::EnvGuard;
using testing::http_response;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::ScriptedResponse;

using Headers = std::vector<std::pair<std::string, std::string>>;

// A deadline that only a hung exchange reaches, even on a machine under heavy
// load: no row may depend on how fast the loopback server is.
HttpRequest request_to(std::string url, HttpMethod method = HttpMethod::Get) {
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.timeout = 60s;
  request.connect_timeout = 60s;
  return request;
}

// The headers a client sent, without those curl adds on its own.
Headers own_headers(const ReceivedRequest& request) {
  Headers headers;
  for (const auto& header : request.headers) {
    if (header.first.starts_with("X-") || header.first == "Authorization" ||
        header.first == "Content-Type") {
      headers.push_back(header);
    }
  }
  return headers;
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsTheResponse) {
  LoopbackServer server([](const ReceivedRequest&) {
    return ScriptedResponse{
        http_response(201, "Created", "{\"ok\":true}", "X-Reply: one\r\nX-Folded: a\r\n  b\r\n")};
  });
  struct Case {
    HttpMethod method;
    std::string body;
    std::string expected_method;
    std::string expected_body;
  };
  const std::vector<Case> cases = {
      {HttpMethod::Get, "ignored for GET", "GET", ""},
      {HttpMethod::Post, "{\"body\":1}", "POST", "{\"body\":1}"},
      {HttpMethod::Patch, std::string("with\0nul", 8), "PATCH", std::string("with\0nul", 8)},
      {HttpMethod::Post, "", "POST", ""},
  };
  const Headers sent = {{"X-Second", "2"},
                        {"Authorization", "Bearer t0ken"},
                        {"X-First", ""},
                        {"Content-Type", "application/json"}};
  for (std::size_t index = 0; index < cases.size(); ++index) {
    SCOPED_TRACE(cases[index].expected_method);
    HttpRequest request = request_to(server.url("/path?q=1"), cases[index].method);
    request.headers = sent;
    request.body = cases[index].body;
    const auto response = http_request(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->reason, "Created");
    EXPECT_EQ(response->body, "{\"ok\":true}");
    const Headers expected_reply = {
        {"X-Reply", "one"}, {"X-Folded", "a b"}, {"Content-Length", "11"}, {"Connection", "close"}};
    EXPECT_EQ(response->headers, expected_reply);

    const ReceivedRequest received = server.requests().at(index);
    EXPECT_EQ(received.method, cases[index].expected_method);
    EXPECT_EQ(received.target, "/path?q=1");
    EXPECT_EQ(received.body, cases[index].expected_body);
    EXPECT_EQ(own_headers(received), sent);
  }
}

// curl would ask a server for "100 Continue" before a large body and wait a
// second for one that never answers; the client sends the body at once.
TEST(HttpClient, SendsLargeBodiesWithoutWaitingForContinue) {
  LoopbackServer server(
      [](const ReceivedRequest&) { return ScriptedResponse{http_response(200, "OK", "{}")}; });
  HttpRequest request = request_to(server.url("/comments"), HttpMethod::Post);
  request.body.assign(2 * 1024 * 1024, 'x');
  const auto response = http_request(request);
  ASSERT_TRUE(response) << response.error();
  const ReceivedRequest received = server.requests().at(0);
  EXPECT_EQ(received.body.size(), request.body.size());
  for (const auto& header : received.headers) EXPECT_NE(header.first, "Expect");
}

TEST(HttpClient, ErrorStatusIsAResponse) {
  LoopbackServer server([](const ReceivedRequest&) {
    return ScriptedResponse{http_response(404, "Not Found", "no such feed")};
  });
  const auto response = http_request(request_to(server.url("/feed.json")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->reason, "Not Found");
  EXPECT_EQ(response->body, "no such feed");
}

TEST(HttpClient, FollowsRedirectsAndKeepsOnlyTheFinalHeaders) {
  LoopbackServer server([](const ReceivedRequest& request) {
    if (request.target == "/final") {
      return ScriptedResponse{http_response(200, "OK", "done", "X-Final: yes\r\n")};
    }
    const std::string next = request.target == "/start" ? "/middle" : "/final";
    return ScriptedResponse{http_response(
        302, "Found", "", "X-Hop: " + request.target + "\r\nLocation: " + next + "\r\n")};
  });
  const auto response = http_request(request_to(server.url("/start")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "done");
  EXPECT_EQ(response->headers.front(), (std::pair<std::string, std::string>{"X-Final", "yes"}));
  for (const auto& header : response->headers) EXPECT_NE(header.first, "X-Hop");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClient, CredentialsStayWithTheirHost) {
  LoopbackServer other([](const ReceivedRequest&) {
    return ScriptedResponse{http_response(200, "OK", "elsewhere")};
  });
  const std::string elsewhere = other.url("/landing", "localhost");
  LoopbackServer origin([&](const ReceivedRequest&) {
    return ScriptedResponse{http_response(301, "Moved", "", "Location: " + elsewhere + "\r\n")};
  });

  HttpRequest with_header = request_to(origin.url("/a"));
  with_header.headers = {{"Authorization", "Bearer secret-token"}};
  HttpRequest with_user_info =
      request_to("http://user:secret-pass@127.0.0.1:" + std::to_string(origin.port()) + "/b");

  for (const HttpRequest& request : {with_header, with_user_info}) {
    const auto response = http_request(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "elsewhere");
  }
  const auto at_origin = origin.requests();
  ASSERT_EQ(at_origin.size(), 2u);
  for (const auto& received : at_origin) EXPECT_NE(received.header("Authorization"), nullptr);
  const auto at_other = other.requests();
  ASSERT_EQ(at_other.size(), 2u);
  for (const auto& received : at_other) EXPECT_EQ(received.header("Authorization"), nullptr);
}

TEST(HttpClient, TransportFailuresAreErrors) {
  const std::string over_cap(kMaxHttpResponseBody + 1, 'x');
  LoopbackServer server([&](const ReceivedRequest& request) -> ScriptedResponse {
    if (request.target == "/ftp") {
      return {
          http_response(302, "Found", "", "Location: ftp://user:secret@127.0.0.1/feed.json\r\n")};
    }
    if (request.target == "/loop") {
      return {http_response(302, "Found", "", "Location: /loop\r\n")};
    }
    if (request.target == "/large") return {http_response(200, "OK", over_cap)};
    if (request.target == "/large-undeclared") {
      return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over_cap};
    }
    if (request.target == "/slow") return {http_response(200, "OK", "late"), 3s};
    return {http_response(200, "OK", "fine")};
  });

  struct Case {
    std::string name;
    HttpRequest request;
    std::string expected_fragment;
  };
  HttpRequest slow = request_to(server.url("/slow"));
  slow.timeout = 200ms;
  HttpRequest bad_header = request_to(server.url("/"));
  bad_header.headers = {{"X-Injected", "a\r\nX-Other: b"}};
  HttpRequest bad_name = request_to(server.url("/"));
  bad_name.headers = {{"Bad Name", "a"}};
  const std::vector<Case> cases = {
      {"redirect to another scheme", request_to(server.url("/ftp")), "ftp"},
      {"too many redirects", request_to(server.url("/loop")), "Maximum (5) redirects"},
      {"declared body over the cap", request_to(server.url("/large")), "exceeds the limit"},
      {"undeclared body over the cap", request_to(server.url("/large-undeclared")),
       "exceeds the limit"},
      {"deadline", slow, "timed out"},
      {"connection refused", request_to("http://127.0.0.1:" + std::to_string(closed_port()) + "/"),
       "connect"},
      {"scheme other than http", request_to("file:///etc/hostname"), "file"},
      {"line break in a header value", bad_header, "invalid name or a line break"},
      {"header name that is no token", bad_name, "invalid name or a line break"},
  };
  // Only the deadline row has a short deadline; it shows itself by its error,
  // since the server answers that request in full once the deadline is past.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto response = http_request(test.request);
    ASSERT_FALSE(response) << "status " << response->status;
    EXPECT_NE(response.error().find(test.expected_fragment), std::string::npos) << response.error();
    EXPECT_EQ(response.error().find("secret"), std::string::npos) << response.error();
  }
  // The header checks fail before anything is sent.
  for (const auto& received : server.requests()) EXPECT_NE(received.target, "/");
}

// A command cancelled by a signal does not wait for a slow server.
TEST(HttpClient, ACancelledCommandEndsTheTransfer) {
  LoopbackServer server([](const ReceivedRequest&) -> ScriptedResponse {
    return {http_response(200, "OK", "late"), 4s};
  });
  const CancellationScope cancellation;
  std::thread signaller([] {
    std::this_thread::sleep_for(200ms);
    ::kill(::getpid(), SIGINT);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(static_cast<void>(http_request(request_to(server.url("/slow")))), CommandCancelled);
  signaller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(HttpClient, IgnoresProxiesFromTheEnvironment) {
  LoopbackServer proxy([](const ReceivedRequest&) {
    return ScriptedResponse{http_response(200, "OK", "from the proxy")};
  });
  LoopbackServer target(
      [](const ReceivedRequest&) { return ScriptedResponse{http_response(200, "OK", "direct")}; });
  const EnvGuard lower("http_proxy", proxy.url());
  const EnvGuard upper("HTTP_PROXY", proxy.url());
  const EnvGuard all("ALL_PROXY", proxy.url());
  const EnvGuard none("NO_PROXY", "");
  const auto response = http_request(request_to(target.url("/")));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, "direct");
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace korvex
