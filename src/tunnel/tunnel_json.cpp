/*
 * Builds the JSON texts for tunnel records, using one json::Writer per call and returning its
 * taken text. write_info writes a TunnelInfo object. tunnel_info_json uses it alone, and
 * tunnel_status_json nests it under "info". tunnel_event_json visits the event variant: it writes
 * the members of a request or a response first, then the headers and body_preview that both share.
 */
#include "tunnel/tunnel_json.hpp"

#include <type_traits>

#include "core/time_text.hpp"
#include "json/write.hpp"

namespace vireon::tunnel {

namespace {

void write_headers(json::Writer& w, const std::vector<HeaderPair>& headers) {
  w.key("headers").begin_array();
  // Each header becomes a two-element array [name, value], so order and repeated names survive
  // where an object would merge them.
  for (const auto& h : headers) w.begin_array().string(h.name).string(h.value).end_array();
  w.end_array();
}

void write_info(json::Writer& w, const TunnelInfo& info) {
  w.begin_object().member("url", info.url).member("subdomain", info.subdomain);
  w.member("started_at", started_at_text(info.started_at)).end_object();
}

}  // namespace

std::string started_at_text(UtcTime time) {
  // Casts to the system clock's own duration because rfc3339_utc takes a system_clock time point.
  return rfc3339_utc(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
}

std::string tunnel_info_json(const TunnelInfo& info) {
  json::Writer w;
  write_info(w, info);
  return w.take();
}

std::string tunnel_status_json(const std::optional<TunnelInfo>& info) {
  json::Writer w;
  // "info" is always present: an object when a tunnel runs, null otherwise.
  w.begin_object().member("active", info.has_value()).key("info");
  if (info) {
    write_info(w, *info);
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

std::string tunnel_event_json(const TunnelEvent& event) {
  json::Writer w;
  w.begin_object();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // if constexpr picks the branch at compile time, so the else branch serves
        // TunnelResponseEvent, the variant's only other alternative.
        if constexpr (std::is_same_v<E, TunnelRequestEvent>) {
          w.member("type", "tunnel_request").member("id", e.id).member("ts", e.ts);
          w.member("method", e.method).member("path", e.path);
        } else {
          w.member("type", "tunnel_response").member("id", e.id).member("ts", e.ts);
          w.member("status", e.status);
        }
        // Both alternatives have headers and body_preview, so they are written once after the
        // branch.
        write_headers(w, e.headers);
        w.member("body_preview", e.body_preview);
      },
      event);
  w.end_object();
  return w.take();
}

}  // namespace vireon::tunnel
