// Texts of the client's errors.
#include <system_error>

#include "http_client/client_types.hpp"
#include "http_client/curl_errors.hpp"

namespace vireon::http_client {

std::string ClientError::text() const {
  std::string out;
  switch (kind) {
    case ClientErrorKind::Builder: out = "builder error"; break;
    case ClientErrorKind::Connect:
    case ClientErrorKind::Timeout:
    case ClientErrorKind::Request: out = "error sending request"; break;
    case ClientErrorKind::Redirect: out = "error following redirect"; break;
    case ClientErrorKind::Body: out = "error reading response body"; break;
    case ClientErrorKind::Cancelled: out = "request cancelled"; break;
  }
  if (!url.empty()) out += " for url (" + url + ")";
  if (!detail.empty()) out += ": " + detail;
  return out;
}

namespace detail {

std::string lower_first(std::string text) {
  auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // "Failed to connect" becomes "failed to connect"; "SSL certificate problem" stays as it is.
  if (!text.empty() && is_upper(text[0]) && !(text.size() > 1 && is_upper(text[1])))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

ClientError curl_failure(CURLcode rc, const char* error_buffer, long os_errno, std::string url, bool in_body) {
  std::string message = (error_buffer != nullptr && *error_buffer != '\0') ? std::string(error_buffer)
                                                                           : std::string(curl_easy_strerror(rc));
  ClientError error{in_body ? ClientErrorKind::Body : ClientErrorKind::Request, std::move(url), lower_first(message)};
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      error.kind = ClientErrorKind::Timeout;
      // curl says "Connection timed out after N milliseconds", "Operation timed out after ...", or
      // "Failed to connect to H port P after N ms: Timeout was reached".
      if (error.detail.find("timed out") == std::string::npos)
        error.detail = error.detail.find("connect") != std::string::npos ? "connection timed out (" + error.detail + ")"
                                                                         : "operation timed out (" + error.detail + ")";
      break;
    case CURLE_COULDNT_CONNECT:
      error.kind = ClientErrorKind::Connect;
      if (os_errno != 0)
        error.detail = lower_first(std::error_code(static_cast<int>(os_errno), std::generic_category()).message());
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      error.kind = ClientErrorKind::Connect;
      error.detail = "dns error: " + error.detail;
      break;
    case CURLE_TOO_MANY_REDIRECTS: error.kind = ClientErrorKind::Redirect; break;
    default: break;
  }
  return error;
}

}  // namespace detail
}  // namespace vireon::http_client
