#include "core/utf8.hpp"

namespace vireon {

namespace {

// Length of the well-formed sequence at the start of s (0 when there is none), and in
// `valid_prefix` how many of its bytes could start a well-formed sequence.
std::size_t utf8_sequence(std::string_view s, std::size_t& valid_prefix) noexcept {
  valid_prefix = 0;
  if (s.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  valid_prefix = 1;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    need = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    need = 3;
    if (c == 0xe0) lo = 0xa0;  // overlong
    if (c == 0xed) hi = 0x9f;  // surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    need = 4;
    if (c == 0xf0) lo = 0x90;  // overlong
    if (c == 0xf4) hi = 0x8f;  // above U+10FFFF
  } else {
    valid_prefix = 0;
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return 0;
    unsigned char b = byte(i);
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xbf);
    if (!ok) return 0;
    valid_prefix = i + 1;
  }
  return need;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text) noexcept {
  std::size_t prefix;
  return utf8_sequence(text, prefix);
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    std::size_t n = static_cast<unsigned char>(bytes[0]) < 0x80 ? 1 : utf8_sequence_length(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Well-formed runs go in whole; each ill-formed part becomes U+FFFD.
  std::size_t run = 0;  // where the run not yet copied starts
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t prefix;
    if (std::size_t n = utf8_sequence(bytes.substr(at), prefix); n != 0) {
      at += n;
      continue;
    }
    out.append(bytes.substr(run, at - run));
    out += "\xef\xbf\xbd";
    at += prefix == 0 ? 1 : prefix;
    run = at;
  }
  out.append(bytes.substr(run));
  return out;
}

}  // namespace vireon
