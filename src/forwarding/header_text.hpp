#pragma once
// The text forms of header lists that log events carry in their `headers` field.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/header_map.hpp"
#include "forwarding/headers.hpp"

namespace vireon::forwarding {

// One "name=value" text per pair, in order, nothing escaped.
std::vector<std::string> format_header_pairs(std::span<const HeaderPair> pairs);
std::vector<std::string> format_header_pairs(const HeaderPairsView& pairs);

// authorization, proxy-authorization, cookie, set-cookie (ASCII case ignored).
bool is_credential_header(std::string_view name) noexcept;

// As format_header_pairs, with the value of every credential header shown as "<redacted>" (the
// name still shows). Debug events use this so that turning debug logging on never writes a
// credential in the clear.
std::vector<std::string> format_header_pairs_redacted(std::span<const HeaderPair> pairs);
std::vector<std::string> format_header_pairs_redacted(const HeaderPairsView& pairs);

}  // namespace vireon::forwarding
