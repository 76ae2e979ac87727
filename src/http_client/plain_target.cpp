// The plain path's targets: URLs read with curl's URL parser, and each thread's recent ones.
#include "http_client/plain_target.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "http_client/request_rules.hpp"

namespace vireon::http_client::detail {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies the part into an owned string and frees curl's copy; a part curl reports absent or in
// error gives nullopt.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::shared_ptr<const PlainTarget> parse_target(const std::string& text) {
  UrlHandle url(curl_url());
  // A URL curl rejects, or a scheme other than http in any letter case, gives null, which
  // plain_send turns into a handover.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || ascii_lower(*scheme) != "http") return nullptr;
  // Credentials in the URL and zone ids are curl's to handle.
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD) ||
      url_part(url.get(), CURLUPART_ZONEID))
    return nullptr;
  auto host = url_part(url.get(), CURLUPART_HOST);
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so a bare http URL gets
  // "80".
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(url.get(), CURLUPART_PATH);
  if (!host || host->empty() || !port) return nullptr;
  auto target = std::make_shared<PlainTarget>();
  target->authority = *host;
  // authority keeps an IPv6 host's brackets and adds the port only when it is not 80, as in
  // "[::1]:8080". host then drops the brackets so make_address can read it.
  if (*port != "80") target->authority += ":" + *port;
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  target->host = ascii_lower(*host);
  target->port = *port;
  target->target = path && !path->empty() ? *path : "/";
  if (auto query = url_part(url.get(), CURLUPART_QUERY)) target->target += "?" + *query;
  // The pool key joins host and port with a space, as in "example.com 80".
  target->key = target->host + " " + target->port;
  return target;
}

// The targets a thread looked up most recently (a client sends to a few URLs again and again);
// a URL the plain path does not take is remembered too, as null.
class RecentTargets {
 public:
  std::shared_ptr<const PlainTarget> find(const std::string& url, bool& found) const {
    for (std::size_t i = 0; i < filled_; ++i)
      if (slots_[i].url == url) {
        found = true;
        return slots_[i].target;
      }
    found = false;
    return nullptr;
  }
  void add(const std::string& url, std::shared_ptr<const PlainTarget> target) {
    // An over-long URL is never stored, so it is parsed again on each lookup.
    if (url.size() > kLongest) return;
    slots_[next_] = Slot{url, std::move(target)};
    next_ = (next_ + 1) % slots_.size();
    // filled_ counts used slots up to 8. After 3 adds it is 3; at the eighth add next_ wraps to 0
    // and filled_ stays 8 from then on.
    filled_ = std::max(filled_, next_ == 0 ? slots_.size() : next_);
  }

 private:
  static constexpr std::size_t kLongest = 2048;
  struct Slot {
    std::string url;
    std::shared_ptr<const PlainTarget> target;
  };
  std::array<Slot, 8> slots_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

std::shared_ptr<const PlainTarget> plain_target(const std::string& url) {
  // One cache per thread, so lookups take no lock.
  thread_local RecentTargets recent;
  bool found = false;
  auto target = recent.find(url, found);
  if (found) return target;
  target = parse_target(url);
  // Null results are stored too, so a URL the plain path refuses is not parsed again.
  recent.add(url, target);
  return target;
}

bool plain_allowed(const ClientSettings& settings, const ClientRequest& request) {
  // Any overall or head time limit keeps the request off the plain path.
  return !settings.overall_timeout && !request.head_timeout;
}

std::string resolve_location(const std::string& base, const std::string& location) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
  // Setting the location onto the base makes curl resolve a relative one against it.
  // CURLU_NON_SUPPORT_SCHEME lets a location with a scheme curl lacks parse instead of failing.
  // Either failure returns an empty string.
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  return url_part(url.get(), CURLUPART_URL).value_or(std::string());
}

}  // namespace vireon::http_client::detail
