#include "tunnel/tunnel_json.hpp"

#include <type_traits>

#include "json/write.hpp"

namespace vireon::tunnel {

namespace {

void write_headers(json::Writer& w, const std::vector<HeaderPair>& headers) {
  w.key("headers").begin_array();
  for (const auto& h : headers) w.begin_array().string(h.name).string(h.value).end_array();
  w.end_array();
}

}  // namespace

std::string tunnel_event_json(const TunnelEvent& event) {
  json::Writer w;
  w.begin_object();
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, TunnelRequestEvent>) {
          w.member("type", "tunnel_request").member("id", e.id).member("ts", e.ts);
          w.member("method", e.method).member("path", e.path);
        } else {
          w.member("type", "tunnel_response").member("id", e.id).member("ts", e.ts);
          w.member("status", e.status);
        }
        write_headers(w, e.headers);
        w.member("body_preview", e.body_preview);
      },
      event);
  w.end_object();
  return w.take();
}

std::string tunnel_event_sse(const TunnelEvent& event) {
  std::string out = "data: ";
  out += tunnel_event_json(event);
  out += "\n\n";
  return out;
}

}  // namespace vireon::tunnel
