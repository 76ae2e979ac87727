#include "storage/summary.hpp"

#include <charconv>
#include <string>

namespace vireon::storage {

void write_summary_head(json::Writer& w, std::string_view name_key, const JsonFileEntry& entry) {
  w.member(name_key, entry.name).member("size", entry.size).member("modified_ms", entry.modified_ms);
}

const nlohmann::json* top_member(const nlohmann::json& doc, std::string_view key) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

const nlohmann::json* find_pointer(const nlohmann::json& doc, std::string_view pointer) {
  const nlohmann::json* at = &doc;
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  while (!pointer.empty()) {
    pointer.remove_prefix(1);
    auto end = pointer.find('/');
    std::string_view raw = pointer.substr(0, end);
    pointer = end == std::string_view::npos ? std::string_view{} : pointer.substr(end);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.push_back(raw[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        token.push_back(raw[i]);
      }
    }
    if (at->is_object()) {
      at = top_member(*at, token);
    } else if (at->is_array()) {
      // A decimal index without leading zeros.
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (ec != std::errc{} || p != token.data() + token.size() || index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::optional<std::string> text_of(const nlohmann::json* v) {
  if (v == nullptr || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

std::optional<std::uint64_t> unsigned_of(const nlohmann::json* v) {
  // A document built in memory may hold a non-negative integer in the signed form.
  if (v == nullptr || !v->is_number_integer()) return {};
  if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) return {};
  return v->get<std::uint64_t>();
}

nlohmann::json take_member(nlohmann::json& doc, std::string_view key) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  if (it == doc.end()) return nullptr;
  return std::move(*it);
}

}  // namespace vireon::storage
