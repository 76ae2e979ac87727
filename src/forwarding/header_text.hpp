#pragma once
// The text forms of header lists that log events carry in their `headers` field.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/header_map.hpp"
#include "forwarding/headers.hpp"

namespace vireon::forwarding {

// authorization, proxy-authorization, cookie, set-cookie (ASCII case ignored).
bool is_credential_header(std::string_view name) noexcept;

// One "name=value" text per pair, in order, nothing escaped, except that the value of every
// credential header is shown as "<redacted>" (its name still shows). Every log event that lists
// headers goes through here, so no log line, at any level, carries a credential in the clear.
std::vector<std::string> format_header_pairs(std::span<const HeaderPair> pairs);
std::vector<std::string> format_header_pairs(const HeaderPairsView& pairs);
// The same pairs as views into `pairs` (and the redaction text), for a log field written at once.
std::vector<std::pair<std::string_view, std::string_view>> header_pairs_for_log(const HeaderPairsView& pairs);

}  // namespace vireon::forwarding
