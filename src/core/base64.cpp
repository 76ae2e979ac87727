#include "core/base64.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vireon {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Encoding: the two symbols of every 12-bit value as they lie in memory, so three bytes take two
// look-ups.
using SymbolPairs = std::array<std::uint16_t, 4096>;
constexpr SymbolPairs make_pairs() {
  SymbolPairs t{};
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const auto first = static_cast<std::uint16_t>(kAlphabet[i >> 6]),
               second = static_cast<std::uint16_t>(kAlphabet[i & 63]);
    t[i] = static_cast<std::uint16_t>(kLittleEndian ? first | second << 8 : first << 8 | second);
  }
  return t;
}
constexpr SymbolPairs kPairs = make_pairs();

// Decoding: one table per position in a group of four, each holding the symbol's six bits already
// in their place among the group's three bytes (first byte lowest), so a group is the OR of four
// look-ups. A character outside the alphabet has kBad, whose bit 24 no symbol sets.
constexpr std::uint32_t kBad = 0x01ffffff;
using GroupTable = std::array<std::uint32_t, 256>;
constexpr GroupTable make_group_table(int position) {
  GroupTable t{};
  for (auto& v : t) v = kBad;
  for (std::uint32_t s = 0; s < kAlphabet.size(); ++s) {
    // The 24 bits of a group, first symbol highest, then reordered as bytes, first byte lowest.
    const std::uint32_t bits = s << (18 - 6 * position);
    t[static_cast<unsigned char>(kAlphabet[s])] = (bits >> 16 & 0xff) | (bits & 0xff00) | (bits & 0xff) << 16;
  }
  return t;
}
constexpr GroupTable kGroup0 = make_group_table(0), kGroup1 = make_group_table(1), kGroup2 = make_group_table(2),
                     kGroup3 = make_group_table(3);

inline std::uint32_t decode_group(const unsigned char* in) {
  return kGroup0[in[0]] | kGroup1[in[1]] | kGroup2[in[2]] | kGroup3[in[3]];
}

// The three bytes of a decoded group at p; on a little-endian machine as one four-byte store, whose
// fourth byte the next group overwrites (room for it must be there).
inline void store_group_with_spare(char* p, std::uint32_t group) {
  if constexpr (kLittleEndian) {
    std::memcpy(p, &group, 4);
  } else {
    p[0] = static_cast<char>(group & 0xff);
    p[1] = static_cast<char>(group >> 8 & 0xff);
    p[2] = static_cast<char>(group >> 16 & 0xff);
  }
}

inline std::uint64_t byte_swap(std::uint64_t v) {
  v = (v & 0x00ff00ff00ff00ffull) << 8 | (v >> 8 & 0x00ff00ff00ff00ffull);
  v = (v & 0x0000ffff0000ffffull) << 16 | (v >> 16 & 0x0000ffff0000ffffull);
  return v << 32 | v >> 32;
}

inline std::uint32_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

}  // namespace

// Both directions write into room made once (a character at a time through push_back cost more
// than the coding itself for a 64 kB piece).
void base64_encode_append(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + at;
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    // Six bytes at a time, read as the high 48 bits of an eight-byte load, written as eight symbols
    // in one store.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 8 <= bytes.size(); i += 6) {
      std::uint64_t w;
      std::memcpy(&w, in + i, 8);
      w = byte_swap(w);
      const std::uint64_t symbols = std::uint64_t{kPairs[w >> 52]} | std::uint64_t{kPairs[w >> 40 & 0xfff]} << 16 |
                                    std::uint64_t{kPairs[w >> 28 & 0xfff]} << 32 |
                                    std::uint64_t{kPairs[w >> 16 & 0xfff]} << 48;
      std::memcpy(p, &symbols, 8);
      p += 8;
    }
  }
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = byte_at(bytes, i) << 16 | byte_at(bytes, i + 1) << 8 | byte_at(bytes, i + 2);
    std::memcpy(p, &kPairs[n >> 12], 2);
    std::memcpy(p + 2, &kPairs[n & 0xfff], 2);
    p += 4;
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t n = byte_at(bytes, i) << 16 | (rest == 2 ? byte_at(bytes, i + 1) << 8 : 0);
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
  // Every group but the last has four symbols and no padding; the last group always yields at
  // least one byte, which leaves room for the spare byte of the group before it. The loop does not
  // stop at a bad character: it gathers the groups' bits and looks once.
  const std::size_t body = text.size() - 4;
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < body; i += 4) {
    const std::uint32_t group = decode_group(in + i);
    seen |= group;
    store_group_with_spare(p, group);
    p += 3;
  }
  if (seen & ~0xffffffu) return false;  // also catches "=" anywhere but the padding

  // The last group: "=" stands for a symbol of no bits, but only as the last one or two.
  unsigned char last[4];
  std::memcpy(last, in + body, 4);
  std::size_t pad = 0;
  if (last[3] == '=') pad = last[2] == '=' ? 2 : 1;
  for (std::size_t k = 4 - pad; k < 4; ++k) last[k] = 'A';
  const std::uint32_t group = decode_group(last);
  if (group & ~0xffffffu) return false;
  // Bits below the encoded bytes must be zero in a canonical text.
  if (pad == 2 && (group & 0xffff00) != 0) return false;
  if (pad == 1 && (group & 0xff0000) != 0) return false;
  *p++ = static_cast<char>(group & 0xff);
  if (pad < 2) *p++ = static_cast<char>(group >> 8 & 0xff);
  if (pad < 1) *p++ = static_cast<char>(group >> 16 & 0xff);
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace vireon
