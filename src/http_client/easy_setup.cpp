#include "http_client/easy_setup.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "http_client/engine.hpp"
#include "http_client/request_rules.hpp"

namespace vireon::http_client::detail {
namespace {

constexpr long kReceiveBuffer = 64 * 1024;

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

unsigned parse_status(std::string_view status_line) {
  auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  unsigned status = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + static_cast<unsigned>(c - '0');
  }
  return status;
}

size_t header_callback(char* data, size_t size, size_t count, void* userp) {
  auto& t = *static_cast<Transfer*>(userp);
  const size_t length = size * count;
  if (t.head_done) return length;  // trailer fields are not passed on
  std::string_view line = trim_line(std::string_view(data, length));
  if (line.starts_with("HTTP/")) {  // a new answer (after an interim one)
    t.status = parse_status(line);
    t.response_headers.clear();
  } else if (line.empty()) {  // end of this answer's head
    if (t.status < 200) {
      t.response_headers.clear();
      return length;
    }
    bool has_location = false;
    for (const auto& h : t.response_headers) has_location = has_location || iequals_ascii(h.name, "location");
    if (t.engine->settings().follow_redirects && is_followed_redirect(t.status) && has_location) {
      t.redirect_hop = true;
      return length;
    }
    return t.engine->on_head_complete(t) ? length : 0;
  } else if (line.front() == ' ' || line.front() == '\t') {  // a folded continuation line
    if (!t.response_headers.empty()) {
      auto& value = t.response_headers.back().value;
      std::string_view more = trim_blanks(line);
      if (!value.empty() && !more.empty()) value += ' ';
      value += more;
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t.response_headers.push_back(
        HeaderPair{ascii_lower(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return length;
}

size_t write_callback(char* data, size_t size, size_t count, void* userp) {
  auto& t = *static_cast<Transfer*>(userp);
  return t.engine->on_body_data(t, data, size * count);
}

// Makes a socket as curl would, taking note of why that failed.
curl_socket_t open_socket(void* userp, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(userp);
  const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
  if (fd == CURL_SOCKET_BAD) t.socket_errno = errno;
  else t.socket_made = true;
  return fd;
}

void set_method_and_body(CURL* easy, const ClientRequest& request) {
  const bool body = sends_body(request);
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (body) {
    static const char empty[] = "";
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body ? request.body->data() : empty);
  }
}

}  // namespace

void setup_easy(Transfer& t, CURL* easy, const ClientSettings& settings,
                std::optional<std::chrono::milliseconds> time_left) {
  t.error_buffer[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_URL, t.request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by the engine
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idle_timeout.count()));
  // curl has a connect limit of its own (300 s) unless given one; "none" is a very long one.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   settings.connect_timeout ? static_cast<long>(settings.connect_timeout->count()) : long{INT_MAX});
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, time_left ? static_cast<long>(time_left->count()) : 0L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &header_callback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &write_callback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  t.socket_errno = 0;
  t.socket_made = false;
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
  set_method_and_body(easy, t.request);
  t.header_list = build_header_list(t.request, settings);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
  t.easy = easy;
}

}  // namespace vireon::http_client::detail
