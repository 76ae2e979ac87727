#include "storage/slug.hpp"

namespace vireon::storage {
namespace {

bool is_separator(char c) { return c == '-' || c == '_'; }

void trim_separators(std::string& s) {
  while (!s.empty() && is_separator(s.back())) s.pop_back();
}

}  // namespace

std::string safe_slug(std::string_view text) {
  std::string out;
  bool separator_last = false;
  auto separator = [&](char c) {
    if (!out.empty() && !separator_last) {
      out.push_back(c);
      separator_last = true;
    }
  };
  // Every byte of a non-ASCII character is 0x80 or above and is dropped with it.
  for (char raw : text) {
    char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
      separator_last = false;
    } else if (c == '-' || c == '_') {
      separator(c);
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      separator('-');
    }
  }
  trim_separators(out);
  if (out.empty()) return "untitled";
  if (out.size() > kSlugMaxBytes) {
    out.resize(kSlugMaxBytes);
    trim_separators(out);
  }
  return out;
}

}  // namespace vireon::storage
