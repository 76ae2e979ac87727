#include "cloud/utf8_lossy.hpp"

namespace vireon::cloud {

namespace {

// Length of the sequence that a lead byte opens (0: not a lead byte).
std::size_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether b may stand at position k (1-based after the lead) of a sequence opened by lead.
bool continues(unsigned char lead, std::size_t k, unsigned char b) noexcept {
  unsigned char lo = 0x80, hi = 0xBF;
  if (k == 1) {
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  }
  return b >= lo && b <= hi;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const auto len = sequence_length(lead);
    std::size_t matched = len == 0 ? 0 : 1;
    while (matched > 0 && matched < len && i + matched < bytes.size() &&
           continues(lead, matched, static_cast<unsigned char>(bytes[i + matched])))
      ++matched;
    if (len > 0 && matched == len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += matched == 0 ? 1 : matched;
    }
  }
  return out;
}

}  // namespace vireon::cloud
