/*
 * Turns the relay's subdomain offer into one chosen name. An empty offer fails, and a single
 * concrete entry is taken without asking. Otherwise the numbered list is written and one line is
 * read under a process-wide lock. The line must be valid UTF-8; it is trimmed of Unicode
 * whitespace and taken either as a 1-based entry number or as the name itself.
 */
#include "client/subdomain_prompt.hpp"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "core/utf8.hpp"

namespace vireon::relay_client {

namespace {

// Standard input is read by one prompt at a time in the whole process.
std::mutex& input_mutex() {
  static std::mutex m;
  return m;
}

bool is_unicode_space(char32_t c) {
  // The Unicode White_Space code points, including the line and paragraph separators and the
  // no-break spaces.
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Length of the UTF-8 sequence that starts with lead, 0 when lead cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 are excluded because they could only begin overlong forms; 0xf4 is the last lead
  // byte below U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
    case 3: return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
  }
}

bool is_entry_number(std::string_view answer, std::uint64_t& value) {
  // A leading plus is accepted, so "+2" picks entry 2 just like "2", while "+" alone is not a
  // number.
  if (answer.starts_with('+')) answer.remove_prefix(1);
  if (answer.empty()) return false;
  std::uint64_t v = 0;
  for (char c : answer) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Stops before v * 10 + digit could pass 2^64 - 1, so a very long digit string is taken as a
    // name rather than a wrapped number.
    if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = sequence_length(static_cast<unsigned char>(s[0]));
    // Stops at a byte that cannot start a sequence, at a sequence cut off by the end, or at a
    // non-space; for example "\xc2\xa0 ab" loses its first three bytes.
    if (len == 0 || len > s.size() || !is_unicode_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    std::size_t len = s.size() - start;
    // A stray continuation byte or a truncated tail makes the two lengths differ, which ends
    // trimming there instead of cutting into the text.
    if (sequence_length(static_cast<unsigned char>(s[start])) != len || !is_unicode_space(decode_at(s, start, len)))
      break;
    s.remove_suffix(len);
  }
  return s;
}

std::string offer_prompt_text(const std::vector<std::string>& offer) {
  std::string out = "\nAvailable subdomains:\n";
  for (std::size_t i = 0; i < offer.size(); ++i) out += fmt::format("  [{}] {}\n", i + 1, offer[i]);
  out += "Pick a subdomain (number or name): ";
  return out;
}

Expected<std::string, std::string> pick_from_answer(const std::vector<std::string>& offer, std::string_view answer) {
  std::uint64_t k = 0;
  // A number out of range, such as "0" or "5" for three entries, falls through and is used as the
  // name.
  if (is_entry_number(answer, k) && k >= 1 && k <= offer.size()) {
    const std::string& entry = offer[k - 1];
    if (entry.find('*') != std::string::npos)
      return unexpected("'" + entry + "' is a wildcard pattern - enter a concrete subdomain name instead");
    return entry;
  }
  return std::string(answer);
}

Expected<std::string, std::string> read_answer_line(int fd) {
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return unexpected("Failed to read input: " + os_error_text(err));
    }
    // End of input ends the line without a newline; a newline that was read stays in the line and
    // is removed later by trimming.
    if (n == 0) break;
    line += c;
    if (c == '\n') break;
  }
  if (!is_valid_utf8(line)) return unexpected(std::string("Failed to read input: stream did not contain valid UTF-8"));
  return line;
}

Expected<std::string, std::string> answer_subdomain_offer(const std::vector<std::string>& offer,
                                                          const Terminal& terminal) {
  if (offer.empty()) return unexpected(std::string("No subdomains available for this token"));
  // A lone wildcard entry still goes to the prompt, where its number is refused and only a typed
  // name is accepted.
  if (offer.size() == 1 && offer[0].find('*') == std::string::npos) return offer[0];

  // Held from writing the prompt until the answer is read, so two prompts never interleave on the
  // same input.
  std::lock_guard lock(input_mutex());
  write_all(terminal.output_fd, offer_prompt_text(offer));
  auto line = read_answer_line(terminal.input_fd);
  if (!line) return unexpected(std::move(line.error()));
  return pick_from_answer(offer, trim_unicode_whitespace(*line));
}

}  // namespace vireon::relay_client
