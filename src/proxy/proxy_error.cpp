/*
 * Builds the proxy's error answers as JSON objects holding one `error` member with the given
 * message.
 */
#include "proxy/proxy_error.hpp"

#include <nlohmann/json.hpp>

namespace vireon::proxy {

http::Response proxy_error_response(std::uint16_t status, std::string_view message) {
  return http::Response::json(status, nlohmann::json{{"error", message}});
}

}  // namespace vireon::proxy
