#pragma once
// Header rules shared by everything that passes an HTTP exchange on to an MCP server: which
// request headers may travel upstream, how an upstream answer's headers are copied back, and the
// header lists that log events show.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/header_map.hpp"

namespace vireon::forwarding {

// Every byte is TAB or 0x20-0x7E.
bool is_visible_ascii_value(std::string_view value) noexcept;

// A borrowed (name, value) pair of a HeaderMap.
struct HeaderRef {
  std::string_view name;
  std::string_view value;
};

// A lazy, filtered walk over the pairs of a HeaderMap in its iteration order. Borrows the map:
// it must not outlive it, nor be used after the map changes.
class HeaderPairsView {
 public:
  using Keep = bool (*)(std::string_view name, std::string_view value);

  class iterator {
   public:
    using value_type = HeaderRef;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    HeaderRef operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      auto copy = *this;
      ++*this;
      return copy;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class HeaderPairsView;
    iterator(const HeaderMap* map, Keep keep, HeaderMap::Position at);
    void settle();  // moves forward to the next kept pair (or the end)
    const HeaderMap* map_ = nullptr;
    Keep keep_ = nullptr;
    HeaderMap::Position at_ = HeaderMap::npos;
  };

  HeaderPairsView(const HeaderMap& map, Keep keep) : map_(&map), keep_(keep) {}
  iterator begin() const;
  iterator end() const;
  std::vector<HeaderPair> to_vector() const;
  // How many pairs the walk yields at most (the map's).
  std::size_t most() const { return map_->size(); }

 private:
  const HeaderMap* map_;
  Keep keep_;
};

// The pairs that may be sent upstream: no unforwarded name (core/unforwarded_headers.hpp), no `host`, and only values
// made of TAB and 0x20-0x7E bytes (a refused value drops that pair only).
HeaderPairsView forwardable_headers(const HeaderMap& headers);
std::vector<HeaderPair> collect_forwardable_headers(const HeaderMap& headers);

// The same value rule without the name filter (unforwarded names and `host` kept); the answer side
// of log events.
HeaderPairsView header_pairs(const HeaderMap& headers);

// A copy of an upstream answer's headers without unforwarded names and with one value per name (the
// last one sent), names in the order of their first appearance. Values are not filtered.
HeaderMap copy_response_headers(const HeaderMap& upstream);

// True when the first `content-type` value is text/event-stream (ASCII case ignored), optionally
// followed by ";" and parameters, with blanks and tabs around the media type allowed.
bool is_event_stream(const HeaderMap& headers);

}  // namespace vireon::forwarding
