#include "forwarding/header_text.hpp"

#include <array>

namespace vireon::forwarding {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

std::string header_text(std::string_view name, std::string_view value) {
  std::string text;
  text.reserve(name.size() + 1 + value.size());
  text.append(name).push_back('=');
  text.append(value);
  return text;
}

// The value a log shows for a header.
std::string_view shown_value(std::string_view name, std::string_view value) {
  return is_credential_header(name) ? kRedacted : value;
}

template <class Pairs>
std::vector<std::string> format_pairs(const Pairs& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(header_text(p.name, shown_value(p.name, p.value)));
  return out;
}

}  // namespace

bool is_credential_header(std::string_view name) noexcept {
  constexpr std::array<std::string_view, 4> kCredentials = {"authorization", "proxy-authorization", "cookie",
                                                            "set-cookie"};
  for (auto c : kCredentials)
    if (iequals_ascii(name, c)) return true;
  return false;
}

std::vector<std::string> format_header_pairs(std::span<const HeaderPair> pairs) { return format_pairs(pairs); }
std::vector<std::string> format_header_pairs(const HeaderPairsView& pairs) { return format_pairs(pairs); }

std::vector<std::pair<std::string_view, std::string_view>> header_pairs_for_log(const HeaderPairsView& pairs) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(pairs.most());
  for (const auto& p : pairs) out.emplace_back(p.name, shown_value(p.name, p.value));
  return out;
}

}  // namespace vireon::forwarding
