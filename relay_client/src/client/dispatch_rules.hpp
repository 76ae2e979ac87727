#pragma once
// The pure steps of serving one tunnelled request: where it goes, with which method and header
// fields, and how the answer's head and body are put into messages.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/tunnel_message.hpp"
#include "core/header_map.hpp"

namespace vireon::relay_client {

// The largest body piece of one response_chunk, in raw bytes.
inline constexpr std::size_t kChunkPieceBytes = 65'536;

// The local base URL followed by path, with a "/" put in front of a path that lacks one.
std::string local_url(std::string_view local_base_url, std::string_view path);

// The method as sent: the text itself when it is a valid token (standard methods and extension
// methods alike, case kept), else "GET".
std::string request_method(std::string_view method);

// The request's header fields without host and the unforwarded names (core/unforwarded_headers.hpp),
// in the map's order.
std::vector<HeaderPair> forwarded_request_headers(const HeaderFields& headers);

// The first header field that HTTP cannot carry (a name that is not a token, a value with a control
// byte other than TAB), described for the error message; empty when all are fine.
std::string invalid_header_field(const std::vector<HeaderPair>& headers);

// The answer's header fields for response_head: no unforwarded names, only values of TAB and
// 0x20-0x7E, the last value of a repeated name.
HeaderFields response_head_fields(const HeaderMap& headers);

// A data frame cut into consecutive pieces of kChunkPieceBytes, the last one shorter; none for an
// empty frame.
std::vector<std::string_view> body_pieces(std::string_view data);

}  // namespace vireon::relay_client
