#pragma once
// The proxy's own error answers: a status and {"error": message} as compact JSON.
#include <cstdint>
#include <string_view>

#include "http/response.hpp"

namespace vireon::proxy {

http::Response proxy_error_response(std::uint16_t status, std::string_view message);

}  // namespace vireon::proxy
