#include "chunk_frame.hpp"

#include <cstring>

namespace vireon::standin {
namespace {

// Takes `prefix` off the front of `text`.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A JSON string's contents up to its closing quote, when it has only characters that are written
// as they are (no escapes, no control characters, ASCII only).
std::optional<std::string_view> take_plain_string(std::string_view& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      auto contents = text.substr(0, i);
      text.remove_prefix(i + 1);
      return contents;
    }
    if (c < 0x20 || c >= 0x80 || c == '\\') return std::nullopt;
  }
  return std::nullopt;
}

// The contents of a JSON string up to its closing quote, unchecked (for the data).
std::optional<std::string_view> take_until_quote(std::string_view& text) {
  const void* quote = std::memchr(text.data(), '"', text.size());
  if (quote == nullptr) return std::nullopt;
  const auto contents = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(quote) - text.data()));
  text.remove_prefix(contents.size() + 1);
  return contents;
}

}  // namespace

std::optional<ChunkFrame> read_chunk_frame(std::string_view text) {
  if (!take(text, R"({"kind":"response_chunk","id":")")) return std::nullopt;
  auto id = take_plain_string(text);
  if (!id || !take(text, R"(,"data":")")) return std::nullopt;
  auto data = take_until_quote(text);
  if (!data || !take(text, R"(,"last":)")) return std::nullopt;
  bool last = false;
  if (take(text, "true")) last = true;
  else if (!take(text, "false")) return std::nullopt;
  if (text != "}") return std::nullopt;
  return ChunkFrame{*id, *data, last};
}

}  // namespace vireon::standin
