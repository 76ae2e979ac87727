#include "core/http_syntax.hpp"

#include <array>

namespace vireon {

namespace {

// Looked up by table: every header name of every exchange goes through here.
constexpr std::array<bool, 256> kTokenByte = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool is_http_token(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (char c : text)
    if (!kTokenByte[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool is_http_field_value(std::string_view text) noexcept {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace vireon
