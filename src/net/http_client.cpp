#include "net/http_client.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "net/certificate_store.h"
#include "net/openssl_init.h"
#include "records/unicode_case.h"
#include "records/url_text.h"
#include "records/visible_text.h"
#include "system/cancellation.h"

namespace korvex {
namespace {

constexpr long kMaxRedirects = 5;

// curl_global_init is not safe to race with itself; a function-local static
// runs it exactly once, whichever thread gets here first, after OpenSSL has
// started (net/openssl_init.h). It is never undone: other code in the process
// may still be using curl at exit.
bool curl_ready() {
  static const bool ready = openssl_ready() && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string_view trim_blanks(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A header name is an RFC 9110 token; a value holds no line break or NUL, so
// no header can end the request's header block early or add another header.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_safe_header(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

struct Exchange {
  CURL* handle = nullptr;
  HttpResponse response;
  bool body_too_large = false;
  bool went_secure = false;      // a request of this exchange used https
  std::string downgrade_target;  // the plain http address a redirect from https named
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (length > kMaxHttpResponseBody - exchange->response.body.size()) {
    exchange->body_too_large = true;
    return 0;  // makes curl abort the transfer
  }
  exchange->response.body.append(data, length);
  return length;
}

// Called once per header line of every response, redirects and interim
// responses included; a status line starts a new response, so what is left
// at the end belongs to the final one.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = &static_cast<Exchange*>(user)->response;
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
    response->reason.clear();
    // "HTTP/1.1 404 Not Found": the reason follows the second space (HTTP/2
    // status lines have none).
    const std::size_t code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      const std::size_t reason_start = line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) {
        response->reason = std::string(trim_blanks(line.substr(reason_start + 1)));
      }
    }
    return length;
  }
  const std::string_view content = trim_blanks(line);
  if (content.empty()) return length;
  if ((line.front() == ' ' || line.front() == '\t') && !response->headers.empty()) {
    // An obsolete folded continuation of the previous header's value.
    auto& value = response->headers.back().second;
    value.append(" ").append(content);
    return length;
  }
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  response->headers.emplace_back(std::string(trim_blanks(content.substr(0, colon))),
                                 std::string(trim_blanks(content.substr(colon + 1))));
  return length;
}

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https:";
  return url.size() >= kScheme.size() && lower_equals(url.substr(0, kScheme.size()), kScheme);
}

// Called before each request of the exchange is sent, redirects included: once
// a request went over https, none goes over plain http, so that nothing sent
// or received after a redirect can be read or changed on the way.
int before_each_request(void* user, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(user);
  char* url = nullptr;
  curl_easy_getinfo(exchange->handle, CURLINFO_EFFECTIVE_URL, &url);
  const std::string_view current = url != nullptr ? url : "";
  if (is_https(current)) {
    exchange->went_secure = true;
  } else if (exchange->went_secure) {
    exchange->downgrade_target = std::string(current);
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// libcurl sets the TLS versions of the context it made itself (a minimum of
// its own in some versions, and no maximum), over those the system's policy
// set. They are set again here, last, as a context made now in the same
// library context has them, with the minimum raised to TLS 1.2 where the
// policy allows less.
CURLcode keep_the_policy_versions(CURL*, void* ssl_context, void*) {
  auto* context = static_cast<SSL_CTX*>(ssl_context);
  const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> policy(
      SSL_CTX_new_ex(openssl_library_context(), nullptr, TLS_client_method()), SSL_CTX_free);
  if (!policy) return CURLE_SSL_CONNECT_ERROR;
  const long minimum = std::max<long>(SSL_CTX_get_min_proto_version(policy.get()), TLS1_2_VERSION);
  const long maximum = SSL_CTX_get_max_proto_version(policy.get());
  if (SSL_CTX_set_min_proto_version(context, minimum) != 1 ||
      SSL_CTX_set_max_proto_version(context, maximum) != 1) {
    return CURLE_SSL_CONNECT_ERROR;
  }
  return CURLE_OK;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Options whose setting can only fail when the library lacks them; the first
// failure is kept and reported.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : handle_(handle) {}
  template <class Value>
  void operator()(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(handle_, option, value);
  }
  CURLcode result() const { return result_; }

 private:
  CURL* handle_;
  CURLcode result_ = CURLE_OK;
};

void set_protocols(OptionSetter& set) {
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85.0
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  set(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

// The store's file and directory, or none at all when there is no store:
// libcurl's built-in defaults never apply.
void set_certificate_store(OptionSetter& set,
                           const std::expected<CertificateStore, std::string>& store) {
  const auto path_or_none = [](const std::string& path) {
    return path.empty() ? nullptr : path.c_str();
  };
  set(CURLOPT_CAINFO, store ? path_or_none(store->file) : nullptr);
  set(CURLOPT_CAPATH, store ? path_or_none(store->directory) : nullptr);
}

bool is_certificate_failure(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
}

std::string transport_error(CURLcode code, const char* detail, const Exchange& exchange,
                            const std::expected<CertificateStore, std::string>& store) {
  if (exchange.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return fmt::format("response body exceeds the limit of {} bytes", kMaxHttpResponseBody);
  }
  if (!exchange.downgrade_target.empty()) {
    return fmt::format("refused a redirect from https to plain http: {}",
                       visible_text(redact_url(exchange.downgrade_target)));
  }
  // Without a store no server can be verified: the reason is the store.
  if (is_certificate_failure(code) && !store) return store.error();
  std::string text =
      detail[0] != '\0' ? std::string(trim_blanks(detail)) : curl_easy_strerror(code);
  if (is_certificate_failure(code)) {
    text += fmt::format(" (trusted certificates: {}{})", store->origin,
                        store->file_from_system ? "; set SSL_CERT_FILE to trust others" : "");
  }
  return text;
}

// Aborts the transfer once the running command has been cancelled.
int on_progress(void* /*data*/, curl_off_t /*download_total*/, curl_off_t /*downloaded*/,
                curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
  return cancelled_here() ? 1 : 0;
}

}  // namespace

std::expected<HttpResponse, std::string> http_request(const HttpRequest& request) {
  if (!curl_ready()) return std::unexpected("the HTTP library could not be initialised");
  if (!std::all_of(request.headers.begin(), request.headers.end(), is_safe_header)) {
    return std::unexpected("a request header has an invalid name or a line break in its value");
  }
  if (request.url.find('\0') != std::string::npos) return std::unexpected("invalid URL");

  const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return std::unexpected("the HTTP library could not start a request");

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:"
    // would remove one of its own).
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
    if (extended == nullptr) return std::unexpected("out of memory building the request headers");
    static_cast<void>(header_list.release());
    header_list.reset(extended);
  }

  // A body is sent at once: without this, curl asks "Expect: 100-continue"
  // for larger bodies and waits a second for servers that never answer it.
  const bool caller_sets_expect =
      std::any_of(request.headers.begin(), request.headers.end(),
                  [](const auto& header) { return lower_equals(header.first, "expect"); });
  if (!caller_sets_expect) {
    curl_slist* extended = curl_slist_append(header_list.get(), "Expect:");
    if (extended == nullptr) return std::unexpected("out of memory building the request headers");
    static_cast<void>(header_list.release());
    header_list.reset(extended);
  }

  Exchange exchange;
  exchange.handle = handle.get();
  char error_detail[CURL_ERROR_SIZE] = {};
  OptionSetter set(handle.get());
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_ERRORBUFFER, error_detail);
  // No signals: the caller's process may be a Python interpreter with its own
  // handlers, and name resolution must not be cut short by SIGALRM.
  set(CURLOPT_NOSIGNAL, 1L);
  // An empty proxy switches off the proxy variables of the environment.
  set(CURLOPT_PROXY, "");
  set_protocols(set);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // User names, passwords and Authorization headers stay with the host they
  // were given for.
  set(CURLOPT_UNRESTRICTED_AUTH, 0L);
  // HTTP/1.1 everywhere: its status line carries the reason phrase that
  // callers put into their messages (HTTP/2 has none).
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PREREQFUNCTION, before_each_request);
  set(CURLOPT_PREREQDATA, &exchange);
  set(CURLOPT_SSL_CTX_FUNCTION, keep_the_policy_versions);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Plain HTTP needs no store, but may be redirected to HTTPS: a missing
  // store is reported only when a certificate could not be verified.
  const auto store = find_certificate_store();
  set_certificate_store(set, store);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpResponseBody));
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &exchange);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &exchange);
  if (header_list) set(CURLOPT_HTTPHEADER, header_list.get());
  // A command cancelled by a signal ends the transfer at the next progress
  // report (about once a second even while nothing moves).
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, on_progress);
  switch (request.method) {
    case HttpMethod::Get:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Patch:
      set(CURLOPT_CUSTOMREQUEST, "PATCH");
      [[fallthrough]];
    case HttpMethod::Post:
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_COPYPOSTFIELDS, request.body.c_str());
      break;
  }
  if (set.result() != CURLE_OK) {
    return std::unexpected(
        fmt::format("the HTTP library rejected an option: {}", curl_easy_strerror(set.result())));
  }

  const OpensslContextScope openssl_context;
  const CURLcode code = curl_easy_perform(handle.get());
  throw_if_cancelled();
  if (code != CURLE_OK) {
    return std::unexpected(transport_error(code, error_detail, exchange, store));
  }
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &exchange.response.status);
  return std::move(exchange.response);
}

}  // namespace korvex
