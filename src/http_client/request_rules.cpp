/*
 * Checks a request before it is sent, builds the header lines handed to curl, and rewrites a
 * request for a followed redirect. prepare_request normalizes the URL, then checks the method, the
 * URL and each header field. The URL check parses with curl's URL API and keeps, per thread, the
 * texts that passed. build_header_list turns the caller's pairs into a curl_slist and adds empty
 * lines that stop curl from adding its own accept, expect and content-type headers.
 * redirected_request calls authority_of, a second curl parse, to decide whether credentials go to
 * the next URL.
 */
#include "http_client/request_rules.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/http_syntax.hpp"
#include "http_client/curl_errors.hpp"
#include "http_client/url_text.hpp"

namespace vireon::http_client::detail {
namespace {

void remove_fields(std::vector<HeaderPair>& headers, std::initializer_list<std::string_view> names) {
  // Every pair whose name matches any of the given names, ignoring ASCII case, is erased, so
  // repeated copies of a field all go.
  std::erase_if(headers, [&](const HeaderPair& h) {
    for (auto name : names)
      if (iequals_ascii(h.name, name)) return true;
    return false;
  });
}

bool has_header(const ClientRequest& request, std::string_view name) {
  for (const auto& h : request.headers)
    if (iequals_ascii(h.name, name)) return true;
  return false;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// curl_url_get allocates the text; it is copied into a std::string and released with curl_free. A
// failure or a null text gives an empty string, so an absent part reads as empty.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// "host:port" of an absolute URL, the scheme's default port filled in; empty when unparsable.
std::string authority_of(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  return ascii_lower(url_part(url.get(), CURLUPART_HOST)) + ":" +
         url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

ClientError builder_error(std::string url, std::string detail) {
  return ClientError{ClientErrorKind::Builder, std::move(url), std::move(detail)};
}

// The URLs a thread found valid most recently: a client mostly sends to a few URLs again and again,
// and parsing one costs more than the rest of the checks together. Whether a URL passes depends on
// its text alone; the texts kept are normalized ones, exactly what curl parses.
class ValidUrls {
 public:
  bool contains(const std::string& url) const {
    for (std::size_t i = 0; i < filled_; ++i)
      if (urls_[i] == url) return true;
    return false;
  }
  void add(const std::string& url) {
    // URLs longer than 2048 bytes are never kept, so they are parsed on every call.
    if (url.size() > kLongest) return;
    urls_[next_] = url;
    // next_ wraps round the 8 slots, overwriting the oldest. After the 3rd add, next_ and filled_
    // are both 3; after the 8th, next_ wraps to 0, filled_ becomes 8 and stays there.
    next_ = (next_ + 1) % urls_.size();
    filled_ = std::max(filled_, next_ == 0 ? urls_.size() : next_);
  }

 private:
  static constexpr std::size_t kLongest = 2048;
  std::array<std::string, 8> urls_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;  // slots holding a URL
};

Status<ClientError> check_url(const std::string& text) {
  // thread_local gives each thread its own cache, so no lock is taken.
  thread_local ValidUrls valid;
  if (valid.contains(text)) return Ok{};
  UrlHandle url(curl_url());
  if (!url) return unexpected(builder_error(text, "out of memory"));
  // CURLU_NON_SUPPORT_SCHEME lets curl accept schemes it does not support, so such a URL reaches
  // the scheme check below and gets that message rather than a parse error.
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return unexpected(builder_error(text, "invalid URL: " + lower_first(curl_url_strerror(rc))));
  std::string scheme = ascii_lower(url_part(url.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return unexpected(builder_error(text, "URL scheme is not http or https"));
  // Only a URL that passed both checks is kept; a failing one is parsed again on every call.
  valid.add(text);
  return Ok{};
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

Status<ClientError> prepare_request(ClientRequest& request) {
  // Normalizing first means the checks, the cache and every error text see the URL as it will be
  // sent.
  normalize_url(request.url);
  if (!is_http_token(request.method)) return unexpected(builder_error(request.url, "invalid HTTP method"));
  if (auto url = check_url(request.url); !url) return url;
  for (const auto& h : request.headers) {
    if (!is_http_token(h.name)) return unexpected(builder_error(request.url, "invalid header name"));
    if (!is_http_field_value(h.value))
      return unexpected(builder_error(request.url, "invalid header value for " + h.name));
  }
  return Ok{};
}

bool sends_body(const ClientRequest& request) {
  // HEAD never sends a body and POST always does, even without one. Any other method sends a body
  // only when one is set: PUT with an empty body sends it, GET with an empty body does not.
  if (request.method == "HEAD") return false;
  if (request.method == "POST") return true;
  return request.body && !(request.method == "GET" && request.body->empty());
}

curl_slist* build_header_list(const ClientRequest& request, const ClientSettings& settings) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    // When curl_slist_append fails it returns null; the list built so far is kept and only that
    // line is lost.
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  for (const auto& h : request.headers) {
    if (iequals_ascii(h.name, "content-length")) continue;
    std::string_view value = trim_blanks(h.value);
    // curl drops "Name:" with nothing after it; "Name;" is its way to send an empty value.
    add(value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  if (!has_header(request, "accept"))
    add(settings.default_accept ? "Accept: " + *settings.default_accept : std::string("Accept:"));
  if (!has_header(request, "expect")) add("Expect:");
  // Only when a body goes out, the case where curl would add a form content-type of its own.
  if (sends_body(request) && !has_header(request, "content-type")) add("Content-Type:");
  return list;
}

bool is_followed_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

ClientRequest redirected_request(ClientRequest request, unsigned status, std::string next_url) {
  if (status == 301 || status == 302 || status == 303) {
    request.body.reset();
    if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
    remove_fields(request.headers, {"content-type", "content-length", "content-encoding", "transfer-encoding"});
  }
  if (authority_of(request.url) != authority_of(next_url)) {
    remove_fields(request.headers, {"authorization", "proxy-authorization", "cookie", "www-authenticate"});
  }
  request.url = std::move(next_url);
  return request;
}

}  // namespace vireon::http_client::detail
