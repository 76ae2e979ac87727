#include "profiles/requests.hpp"

#include "json/decode.hpp"

namespace vireon::profiles {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of the (valid) UTF-8 sequence of n bytes at s.
char32_t code_point(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

std::size_t sequence_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Whether the bytes are one whole UTF-8 sequence of a white-space character. A stray continuation
// byte or a cut-short or broken sequence is not white space (so trimming twice trims nothing more).
bool is_white_space_sequence(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty() || (byte(0) & 0xC0) == 0x80 || s.size() != sequence_length(byte(0))) return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((byte(i) & 0xC0) != 0x80) return false;
  return is_white_space(code_point(s));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
    if (!is_white_space_sequence(text.substr(0, n))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space_sequence(text.substr(start))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

json::ReadStatus decode(json::Value v, CreateProfileReq& out) {
  auto f = json::Fields::open(v, "struct CreateProfileReq", {"name", "server_url", "auth"});
  if (!f) return unexpected(f.error());
  if (auto s = f->required(0, out.name); !s) return s;
  if (auto s = f->defaulted(1, out.server_url); !s) return s;
  return f->optional(2, out.auth);
}

json::ReadStatus decode(json::Value v, UpdateProfileReq& out) {
  auto f = json::Fields::open(v, "struct UpdateProfileReq", {"name", "server_url", "auth"});
  if (!f) return unexpected(f.error());
  if (auto s = f->optional(0, out.name); !s) return s;
  if (auto s = f->optional(1, out.server_url); !s) return s;
  auto auth = f->get(2);
  if (!auth) {
    out.auth.kind = AuthChange::Kind::Keep;
  } else if (auth->is_null()) {
    out.auth.kind = AuthChange::Kind::Remove;
  } else {
    out.auth.kind = AuthChange::Kind::Replace;
    return decode(*auth, out.auth.value);
  }
  return json::ok();
}

}  // namespace vireon::profiles
