#pragma once
// Names the stand-in relay hands out and routes by.
#include <optional>
#include <string>
#include <string_view>

namespace vireon::standin {

// One or more DNS labels joined by "."; each of lower-case letters, digits and "-", 1 to 63 bytes, not
// starting or ending with "-".
bool valid_subdomain(std::string_view name);

// Whether name is allowed by an offered entry: equal to it, or, for an entry with "*", matching it
// with each "*" standing for one or more bytes of one label.
bool offer_allows(std::string_view entry, std::string_view name);

// The subdomain a public request is for, from its Host field "<subdomain>.localhost[:port]"
// (ASCII case ignored); none for any other host.
std::optional<std::string> subdomain_of_host(std::string_view host);

}  // namespace vireon::standin
