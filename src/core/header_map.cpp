#include "core/header_map.hpp"

#include <cstring>

namespace vireon {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  // Most names compared are lower case on both sides already: equal bytes need no lowering.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  return true;
}

HeaderMap::HeaderMap(const HeaderMap& other)
    : store_(other.store_ ? std::make_unique<Store>(*other.store_) : nullptr) {}
HeaderMap::HeaderMap(HeaderMap&&) noexcept = default;
HeaderMap& HeaderMap::operator=(const HeaderMap& other) {
  if (this != &other) store_ = other.store_ ? std::make_unique<Store>(*other.store_) : nullptr;
  return *this;
}
HeaderMap& HeaderMap::operator=(HeaderMap&&) noexcept = default;
HeaderMap::~HeaderMap() = default;

HeaderMap::Store& HeaderMap::store() {
  if (!store_) store_ = std::make_unique<Store>();
  return *store_;
}

void HeaderMap::reserve(std::size_t pairs) {
  if (pairs > kSlotRoom) store().slots.reserve(pairs);
}

HeaderMap::Position HeaderMap::find(std::string_view name) const {
  if (!store_) return npos;
  const auto& slots = store_->slots;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& s = slots[i];
    // Stored names are lower case already.
    if (s.live && s.name_len == name.size()) {
      const char* stored = store_->text.data() + s.name_at;
      std::size_t k = 0;
      while (k < name.size() && stored[k] == lower(name[k])) ++k;
      if (k == name.size()) return i;
    }
  }
  return npos;
}

HeaderMap::Position HeaderMap::first() const { return next_name(0); }

HeaderMap::Position HeaderMap::next(Position at) const {
  const auto& s = store_->slots[at];
  return s.next != kNone ? s.next : next_name(s.head + 1);
}

std::string_view HeaderMap::name_at(Position at) const {
  const auto& s = store_->slots[at];
  return slice(s.name_at, s.name_len);
}

std::string_view HeaderMap::value_at(Position at) const {
  const auto& s = store_->slots[at];
  return slice(s.value_at, s.value_len);
}

bool HeaderMap::contains(std::string_view name) const { return find(name) != npos; }

HeaderMap::Position HeaderMap::next_name(std::size_t from) const {
  if (!store_) return npos;
  const auto& slots = store_->slots;
  for (std::size_t i = from; i < slots.size(); ++i)
    if (slots[i].live) return i;
  return npos;
}

std::uint32_t HeaderMap::add_text(std::string_view s) {
  auto& text = store().text;
  const auto at = static_cast<std::uint32_t>(text.size());
  // Grown without zeroing the new bytes and filled at once: small_vector's insert of a range goes
  // a byte at a time.
  text.resize(at + s.size(), boost::container::default_init);
  if (!s.empty()) std::memcpy(text.data() + at, s.data(), s.size());
  return at;
}

void HeaderMap::add_slot(std::uint32_t name_at, std::uint32_t name_len, std::string_view value, std::uint32_t head) {
  const auto value_at = add_text(value);
  auto& slots = store_->slots;
  const auto at = static_cast<std::uint32_t>(slots.size());
  const bool is_head = head == kNone;
  slots.push_back(Slot{name_at, name_len, value_at, static_cast<std::uint32_t>(value.size()), is_head ? at : head,
                       kNone, at, is_head});
  if (!is_head) {
    auto& h = slots[head];
    slots[h.last].next = at;
    h.last = at;
  }
  ++store_->pairs;
}

void HeaderMap::append(std::string_view name, std::string_view value) {
  if (auto head = find(name); head != npos) {
    const auto& h = store_->slots[head];
    add_slot(h.name_at, h.name_len, value, static_cast<std::uint32_t>(head));
    return;
  }
  append_new(name, value);
}

void HeaderMap::append_new(std::string_view name, std::string_view value) {
  const auto name_at = add_text(name);
  auto& text = store_->text;
  for (std::size_t i = name_at; i < text.size(); ++i) text[i] = lower(text[i]);
  add_slot(name_at, static_cast<std::uint32_t>(name.size()), value, kNone);
}

void HeaderMap::insert(std::string_view name, std::string_view value) {
  auto head = find(name);
  if (head == npos) return append_new(name, value);
  auto& slots = store_->slots;
  for (auto at = slots[head].next; at != kNone; at = slots[at].next) --store_->pairs;
  const auto value_at = add_text(value);
  auto& h = slots[head];
  h.next = kNone;
  h.last = static_cast<std::uint32_t>(head);
  h.value_at = value_at;
  h.value_len = static_cast<std::uint32_t>(value.size());
}

void HeaderMap::erase(std::string_view name) {
  auto head = find(name);
  if (head == npos) return;
  auto& slots = store_->slots;
  for (auto at = static_cast<std::uint32_t>(head); at != kNone; at = slots[at].next) --store_->pairs;
  slots[head].live = false;
}

void HeaderMap::clear() {
  if (!store_) return;
  store_->text.clear();
  store_->slots.clear();
  store_->pairs = 0;
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  auto head = find(name);
  if (head == npos) return std::nullopt;
  return value_at(head);
}

std::vector<std::string_view> HeaderMap::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  auto head = find(name);
  if (head == npos) return out;
  for (auto at = static_cast<std::uint32_t>(head); at != kNone; at = store_->slots[at].next)
    out.push_back(value_at(at));
  return out;
}

std::vector<HeaderPair> HeaderMap::pairs() const {
  std::vector<HeaderPair> out;
  out.reserve(size());
  for_each([&](std::string_view n, std::string_view v) { out.push_back({std::string(n), std::string(v)}); });
  return out;
}

}  // namespace vireon
