#include "core/base64.hpp"

#include <array>
#include <cstdint>

namespace vireon {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::uint8_t symbol(char c) { return kTable[static_cast<unsigned char>(c)]; }

}  // namespace

// Both directions write into room made once (a character at a time through push_back cost more
// than the coding itself for a 64 kB piece).
void base64_encode_append(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + at;
  auto byte = [&bytes](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *p++ = kAlphabet[n >> 18 & 63];
    *p++ = kAlphabet[n >> 12 & 63];
    *p++ = kAlphabet[n >> 6 & 63];
    *p++ = kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    *p++ = kAlphabet[n >> 18 & 63];
    *p++ = kAlphabet[n >> 12 & 63];
    *p++ = rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    *p++ = '=';
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_encode_append(out, bytes);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  if (!base64_decode_into(text, out)) return std::nullopt;
  return out;
}

bool base64_decode_into(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  out.clear();
  if (text.empty()) return true;
  out.resize(text.size() / 4 * 3);
  char* p = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // Every group but the last has four symbols and no padding. The loop does not stop at a bad
  // symbol: it gathers the table's values, whose high bits only kInvalid sets, and looks once.
  const std::size_t body = text.size() - 4;
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < body; i += 4) {
    const std::uint32_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
    seen |= a | b | c | d;
    const std::uint32_t n = a << 18 | b << 12 | c << 6 | d;
    p[0] = static_cast<char>(n >> 16 & 0xff);
    p[1] = static_cast<char>(n >> 8 & 0xff);
    p[2] = static_cast<char>(n & 0xff);
    p += 3;
  }
  if (seen & 0xc0) return false;  // also catches "=" anywhere but the padding

  const std::string_view last = text.substr(body);
  std::size_t pad = 0;
  if (last[3] == '=') pad = last[2] == '=' ? 2 : 1;
  std::uint32_t n = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (k >= 4 - pad) {
      n <<= 6;
      continue;
    }
    std::uint8_t v = symbol(last[k]);
    if (v == kInvalid) return false;
    n = n << 6 | v;
  }
  // Bits below the encoded bytes must be zero in a canonical text.
  if (pad == 2 && (n & 0xffff) != 0) return false;
  if (pad == 1 && (n & 0xff) != 0) return false;
  *p++ = static_cast<char>(n >> 16 & 0xff);
  if (pad < 2) *p++ = static_cast<char>(n >> 8 & 0xff);
  if (pad < 1) *p++ = static_cast<char>(n & 0xff);
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace vireon
