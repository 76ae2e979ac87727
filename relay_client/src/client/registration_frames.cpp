/*
 * Builds and parses the registration frames as JSON. The *_text functions each write one compact
 * object with json::Writer. The read_* functions go through read_frame, which parses under a fixed
 * nesting limit. The decode overloads open a value by its field names, in order, and fill the
 * struct by field index; the first failure is returned as is.
 */
#include "client/registration_frames.hpp"

#include "json/json.hpp"

namespace vireon::relay_client {

namespace {

// Caps nesting at 128 levels for every frame read here, relay side and client side alike.
constexpr json::ReadOptions kOptions{.nesting_limit = 128};

template <class T>
Expected<T, std::string> read_frame(std::string_view text) {
  auto r = json::read<T>(text, kOptions);
  // Only the error's text is kept, so callers of the read_* functions get a plain string to
  // report.
  if (!r) return unexpected(r.error().text());
  return std::move(*r);
}

}  // namespace

json::ReadStatus decode(json::Value v, SubdomainOffer& out) {
  auto f = json::Fields::open(v, "struct SubdomainOffer", {"subdomains"});
  if (!f) return unexpected(f.error());
  return f->required(0, out.subdomains);
}

json::ReadStatus decode(json::Value v, RegisterAck& out) {
  auto f = json::Fields::open(v, "struct RegisterAck", {"subdomain", "url"});
  if (!f) return unexpected(f.error());
  // Fields are checked in index order and the first failure is returned, so a frame lacking both
  // members reports only the missing subdomain.
  if (auto s = f->required(0, out.subdomain); !s) return s;
  return f->required(1, out.url);
}

json::ReadStatus decode(json::Value v, RegisterRequest& out) {
  auto f = json::Fields::open(v, "struct RegisterRequest", {"token", "subdomain"});
  if (!f) return unexpected(f.error());
  if (auto s = f->required(0, out.token); !s) return s;
  // Unlike token, subdomain is read with optional, though register_request_text always writes that
  // member.
  return f->optional(1, out.subdomain);
}

json::ReadStatus decode(json::Value v, SubdomainPick& out) {
  auto f = json::Fields::open(v, "struct SubdomainPick", {"subdomain"});
  if (!f) return unexpected(f.error());
  return f->required(0, out.subdomain);
}

std::string register_request_text(std::string_view token, const std::optional<std::string>& subdomain) {
  json::Writer w;
  w.begin_object().member("token", token).member("subdomain", subdomain).end_object();
  return w.take();
}

std::string subdomain_pick_text(std::string_view subdomain) {
  json::Writer w;
  w.begin_object().member("subdomain", subdomain).end_object();
  return w.take();
}

std::string subdomain_offer_text(const std::vector<std::string>& subdomains) {
  json::Writer w;
  // Elements are written one by one with string(), so an empty list still gives a "subdomains" key
  // with an empty array.
  w.begin_object().key("subdomains").begin_array();
  for (const auto& s : subdomains) w.string(s);
  w.end_array().end_object();
  return w.take();
}

std::string register_ack_text(std::string_view subdomain, std::string_view url) {
  json::Writer w;
  w.begin_object().member("subdomain", subdomain).member("url", url).end_object();
  return w.take();
}

Expected<SubdomainOffer, std::string> read_subdomain_offer(std::string_view text) {
  return read_frame<SubdomainOffer>(text);
}
Expected<RegisterAck, std::string> read_register_ack(std::string_view text) { return read_frame<RegisterAck>(text); }
Expected<RegisterRequest, std::string> read_register_request(std::string_view text) {
  return read_frame<RegisterRequest>(text);
}
Expected<SubdomainPick, std::string> read_subdomain_pick(std::string_view text) {
  return read_frame<SubdomainPick>(text);
}

}  // namespace vireon::relay_client
