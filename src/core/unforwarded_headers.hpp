#pragma once
// The header names that whatever passes an HTTP message on (the proxy, the tunnel) leaves out, in
// either direction: those that speak of one connection rather than of the message (the hop-by-hop
// fields: connection, keep-alive, proxy-authenticate, proxy-authorization, te, trailer, upgrade,
// transfer-encoding) and content-length, because the message goes out again framed anew.
#include <string_view>

namespace vireon {

// True for one of those names, ASCII case ignored. Names listed inside a `connection` header are
// not looked at.
bool is_unforwarded_header(std::string_view name) noexcept;

}  // namespace vireon
