#pragma once
// The frames of the registration that precedes the message exchange: written and read in the same
// compact JSON form as the tunnel messages, but not tagged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace vireon::relay_client {

// The relay's list of subdomains the token may register; an entry holding "*" is a pattern.
struct SubdomainOffer {
  std::vector<std::string> subdomains;
};

// Registration complete: the assigned subdomain and the public URL.
struct RegisterAck {
  std::string subdomain;
  std::string url;
};

// {"token":...,"subdomain":... or null}
std::string register_request_text(std::string_view token, const std::optional<std::string>& subdomain);
// {"subdomain":...}
std::string subdomain_pick_text(std::string_view subdomain);

// Object (members in any order, others ignored) or positional array; errors describe the fault.
Expected<SubdomainOffer, std::string> read_subdomain_offer(std::string_view text);
Expected<RegisterAck, std::string> read_register_ack(std::string_view text);

// The relay's side, for the stand-in relay and tests.
struct RegisterRequest {
  std::string token;
  std::optional<std::string> subdomain;
};
struct SubdomainPick {
  std::string subdomain;
};
Expected<RegisterRequest, std::string> read_register_request(std::string_view text);
Expected<SubdomainPick, std::string> read_subdomain_pick(std::string_view text);
std::string subdomain_offer_text(const std::vector<std::string>& subdomains);
std::string register_ack_text(std::string_view subdomain, std::string_view url);

}  // namespace vireon::relay_client
