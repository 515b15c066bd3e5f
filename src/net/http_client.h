#pragma once

// One HTTP/1.1 exchange over libcurl with the defaults every caller needs: no
// proxy from the environment, TLS 1.2 or newer (or what the system's OpenSSL
// policy asks, when that is stricter) with certificates verified against the
// store that find_certificate_store chooses for each request
// (net/certificate_store.h), redirects followed only to http and https (at
// most 5, never from https back to plain http, credentials never carried to
// another host), an overall deadline and a connect timeout, and a cap on the
// response body.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace korvex {

enum class HttpMethod { Get, Post, Patch };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value; sent in order
  std::string body;                                          // sent for Post/Patch
  std::chrono::milliseconds timeout{30000};                  // overall deadline
  std::chrono::milliseconds connect_timeout{10000};
};

struct HttpResponse {
  long status = 0;
  std::string reason;                                        // reason phrase of the status line
  std::vector<std::pair<std::string, std::string>> headers;  // as received, final response only
  std::string body;
};

// The largest response body accepted; a longer one fails the exchange.
inline constexpr std::size_t kMaxHttpResponseBody = 16 * 1024 * 1024;

// Performs the request and gives the final response after redirects. A
// response with an error status (4xx, 5xx) is a response, not an error; the
// error text describes a transport failure: name resolution, connection,
// TLS, the deadline, too many redirects, one to another scheme or from https
// to plain http, a body over the cap, or a header that would break the
// request's framing. A server certificate that could not be verified names
// the store used; without a usable store the error is the store's own.
std::expected<HttpResponse, std::string> http_request(const HttpRequest& request);

}  // namespace korvex
