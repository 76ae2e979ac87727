#pragma once
// An ordered, multi-valued HTTP header map.
//
// Names are stored lower-cased and compared without regard to ASCII case. Iteration yields
// names in the order of their first appearance, with the values of one name together and in
// the order they were added. Values are kept as received (any bytes).
//
// All names and values live in one text and the pairs in one table, both in one store, so a map of
// a request's or an answer's headers costs one block of memory rather than a few per header; the
// map itself is a pointer wide (it sits in many coroutine frames, which Asio recycles only when
// they are small).
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  // A pair's place in the map, for walking it without copying (see first(), next()).
  using Position = std::size_t;
  static constexpr Position npos = static_cast<Position>(-1);

  HeaderMap() = default;
  HeaderMap(const HeaderMap&);
  HeaderMap(HeaderMap&&) noexcept;
  HeaderMap& operator=(const HeaderMap&);
  HeaderMap& operator=(HeaderMap&&) noexcept;
  ~HeaderMap();

  // Adds a value under the name, keeping the values already there.
  void append(std::string_view name, std::string_view value);
  // Replaces every value of the name by this one; a new name goes to the end.
  void insert(std::string_view name, std::string_view value);
  void erase(std::string_view name);
  void clear();
  // Room for this many pairs.
  void reserve(std::size_t pairs);

  bool contains(std::string_view name) const;
  // The first value of the name, if any.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;

  // Every (name, value) pair in iteration order.
  std::vector<HeaderPair> pairs() const;

  // Walks the pairs in iteration order: first() is the first pair's position (npos when there is
  // none), next() the one after a position (npos after the last). Positions last until the map
  // changes.
  Position first() const;
  Position next(Position at) const;
  std::string_view name_at(Position at) const;
  std::string_view value_at(Position at) const;

  // Number of (name, value) pairs.
  std::size_t size() const { return store_ ? store_->pairs : 0; }
  bool empty() const { return size() == 0; }

  template <class F>
  void for_each(F&& f) const {
    for (auto at = first(); at != npos; at = next(at)) f(name_at(at), value_at(at));
  }

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  // One pair. The first pair of a name (its head) leads the chain of that name's values.
  struct Slot {
    std::uint32_t name_at;
    std::uint32_t name_len;
    std::uint32_t value_at;
    std::uint32_t value_len;
    std::uint32_t head;  // the position of the name's first pair
    std::uint32_t next;  // the name's next value, kNone at the last
    std::uint32_t last;  // a head's last value (in a head only)
    bool live;           // a head whose name has not been erased
  };

  // Room for what most requests' and answers' headers need is part of the store itself, so that a
  // map takes one block of memory; more goes to the heap.
  static constexpr std::size_t kTextRoom = 512;
  static constexpr std::size_t kSlotRoom = 12;
  struct Store {
    boost::container::small_vector<char, kTextRoom> text;
    boost::container::small_vector<Slot, kSlotRoom> slots;
    std::size_t pairs = 0;
  };

  // The head of the name, npos when absent.
  Position find(std::string_view name) const;
  // The first live head at or after `from`.
  Position next_name(std::size_t from) const;
  Store& store();
  std::string_view slice(std::uint32_t at, std::uint32_t size) const { return {store_->text.data() + at, size}; }
  std::uint32_t add_text(std::string_view s);
  // Adds a name not in the map yet, with its first value.
  void append_new(std::string_view name, std::string_view value);
  void add_slot(std::uint32_t name_at, std::uint32_t name_len, std::string_view value, std::uint32_t head);

  std::unique_ptr<Store> store_;  // none while empty
};

}  // namespace vireon
