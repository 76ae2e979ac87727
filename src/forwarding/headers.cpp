#include "forwarding/headers.hpp"

#include "core/unforwarded_headers.hpp"

namespace vireon::forwarding {

namespace {

bool keep_forwardable(std::string_view name, std::string_view value) {
  return !is_unforwarded_header(name) && !iequals_ascii(name, "host") && is_visible_ascii_value(value);
}

bool keep_visible_value(std::string_view, std::string_view value) { return is_visible_ascii_value(value); }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_visible_ascii_value(std::string_view value) noexcept {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

HeaderPairsView::iterator::iterator(const HeaderMap* map, Keep keep, HeaderMap::Position at)
    : map_(map), keep_(keep), at_(at) {
  settle();
}

void HeaderPairsView::iterator::settle() {
  while (at_ != HeaderMap::npos && !keep_(map_->name_at(at_), map_->value_at(at_))) at_ = map_->next(at_);
}

HeaderRef HeaderPairsView::iterator::operator*() const { return {map_->name_at(at_), map_->value_at(at_)}; }

HeaderPairsView::iterator& HeaderPairsView::iterator::operator++() {
  at_ = map_->next(at_);
  settle();
  return *this;
}

HeaderPairsView::iterator HeaderPairsView::begin() const { return iterator(map_, keep_, map_->first()); }
HeaderPairsView::iterator HeaderPairsView::end() const { return iterator(map_, keep_, HeaderMap::npos); }

std::vector<HeaderPair> HeaderPairsView::to_vector() const {
  std::vector<HeaderPair> out;
  out.reserve(most());
  for (auto p : *this) out.push_back({std::string(p.name), std::string(p.value)});
  return out;
}

HeaderPairsView forwardable_headers(const HeaderMap& headers) { return {headers, &keep_forwardable}; }

std::vector<HeaderPair> collect_forwardable_headers(const HeaderMap& headers) {
  return forwardable_headers(headers).to_vector();
}

HeaderPairsView header_pairs(const HeaderMap& headers) { return {headers, &keep_visible_value}; }

HeaderMap copy_response_headers(const HeaderMap& upstream) {
  HeaderMap out;
  upstream.for_each([&](std::string_view name, std::string_view value) {
    if (!is_unforwarded_header(name)) out.insert(name, value);
  });
  return out;
}

bool is_event_stream(const HeaderMap& headers) {
  auto value = headers.get("content-type");
  if (!value || !is_visible_ascii_value(*value)) return false;
  std::string_view media = *value;
  if (auto semi = media.find(';'); semi != std::string_view::npos) media = media.substr(0, semi);
  return iequals_ascii(trim_blanks(media), "text/event-stream");
}

}  // namespace vireon::forwarding
