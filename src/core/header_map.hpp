#pragma once
// An ordered, multi-valued HTTP header map.
//
// Names are stored lower-cased and compared without regard to ASCII case. Iteration yields
// names in the order of their first appearance, with the values of one name together and in
// the order they were added. Values are kept as received (any bytes).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireon {

struct HeaderPair {
  std::string name;
  std::string value;
  bool operator==(const HeaderPair&) const = default;
};

std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;

class HeaderMap {
 public:
  struct Entry {
    std::string name;  // lower case
    std::vector<std::string> values;
  };

  // Adds a value under the name, keeping the values already there.
  void append(std::string_view name, std::string_view value);
  // Replaces every value of the name by this one; a new name goes to the end.
  void insert(std::string_view name, std::string_view value);
  void erase(std::string_view name);
  void clear() { entries_.clear(); }
  // Room for this many names.
  void reserve(std::size_t names) { entries_.reserve(names); }

  bool contains(std::string_view name) const;
  // The first value of the name, if any.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;

  // Every (name, value) pair in iteration order.
  std::vector<HeaderPair> pairs() const;
  const std::vector<Entry>& entries() const { return entries_; }

  // Number of (name, value) pairs.
  std::size_t size() const;
  bool empty() const { return entries_.empty(); }

  template <class F>
  void for_each(F&& f) const {
    for (const auto& e : entries_)
      for (const auto& v : e.values) f(std::string_view(e.name), std::string_view(v));
  }

 private:
  Entry* find(std::string_view name);
  const Entry* find(std::string_view name) const;
  std::vector<Entry> entries_;
};

}  // namespace vireon
