/*
 * Validates and matches tunnel subdomain names: valid_subdomain applies DNS label rules,
 * offer_allows checks a picked name against one offered entry (exact, or a glob when it has "*"),
 * and subdomain_of_host strips the port and the ".localhost" suffix from a Host value, then
 * validates what is left.
 */
#include "subdomain_rules.hpp"

#include "core/header_map.hpp"

namespace vireon::standin {

namespace {

bool label_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Glob match where "*" stands for one or more label bytes.
bool glob(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  // A "*" tries each length from one byte upward. The first byte that is not a label byte ends
  // every longer try, so a "*" never spans a "."; for example "*.demo" matches "a.demo" but not
  // "a.b.demo".
  if (pattern.front() == '*') {
    for (std::size_t n = 1; n <= name.size(); ++n) {
      if (!label_byte(name[n - 1])) return false;
      if (glob(pattern.substr(1), name.substr(n))) return true;
    }
    return false;
  }
  return !name.empty() && pattern.front() == name.front() && glob(pattern.substr(1), name.substr(1));
}

}  // namespace

bool valid_subdomain(std::string_view name) {
  // 253 is the limit on the whole dotted name; the 63-byte limit applies to each label below.
  if (name.empty() || name.size() > 253) return false;
  for (;;) {
    auto dot = name.find('.');
    auto label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!label_byte(c)) return false;
    if (dot == std::string_view::npos) return true;
    // A trailing dot or two dots in a row leave an empty label on the next pass, which is refused.
    name.remove_prefix(dot + 1);
  }
}

bool offer_allows(std::string_view entry, std::string_view name) {
  if (entry.find('*') == std::string_view::npos) return entry == name;
  return glob(entry, name);
}

std::optional<std::string> subdomain_of_host(std::string_view host) {
  std::string h = ascii_lower(host);
  // Only the text after the last ':' is dropped, so "Demo.localhost:8080" becomes
  // "demo.localhost".
  if (auto colon = h.rfind(':'); colon != std::string::npos) h.resize(colon);
  constexpr std::string_view kSuffix = ".localhost";
  // Requiring more than the suffix rejects both "localhost" and a bare ".localhost".
  if (h.size() <= kSuffix.size() || !std::string_view(h).ends_with(kSuffix)) return std::nullopt;
  h.resize(h.size() - kSuffix.size());
  if (!valid_subdomain(h)) return std::nullopt;
  return h;
}

}  // namespace vireon::standin
