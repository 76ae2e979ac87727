#include "core/header_map.hpp"

#include <algorithm>

namespace vireon {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

HeaderMap::Entry* HeaderMap::find(std::string_view name) {
  for (auto& e : entries_)
    if (iequals_ascii(e.name, name)) return &e;
  return nullptr;
}

const HeaderMap::Entry* HeaderMap::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (iequals_ascii(e.name, name)) return &e;
  return nullptr;
}

void HeaderMap::append(std::string_view name, std::string_view value) {
  if (auto* e = find(name)) {
    e->values.emplace_back(value);
    return;
  }
  Entry& added = entries_.emplace_back();  // built in place: an initializer list would copy the value
  added.name = ascii_lower(name);
  added.values.emplace_back(value);
}

void HeaderMap::insert(std::string_view name, std::string_view value) {
  if (auto* e = find(name)) {
    e->values.clear();
    e->values.emplace_back(value);
    return;
  }
  entries_.push_back(Entry{ascii_lower(name), {std::string(value)}});
}

void HeaderMap::erase(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return iequals_ascii(e.name, name); });
}

bool HeaderMap::contains(std::string_view name) const { return find(name) != nullptr; }

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  const auto* e = find(name);
  if (!e || e->values.empty()) return std::nullopt;
  return std::string_view(e->values.front());
}

std::vector<std::string_view> HeaderMap::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  if (const auto* e = find(name))
    for (const auto& v : e->values) out.emplace_back(v);
  return out;
}

std::vector<HeaderPair> HeaderMap::pairs() const {
  std::vector<HeaderPair> out;
  out.reserve(size());
  for_each([&](std::string_view n, std::string_view v) { out.push_back({std::string(n), std::string(v)}); });
  return out;
}

std::size_t HeaderMap::size() const {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.values.size();
  return n;
}

}  // namespace vireon
