#include "tunnel/tunnel_json.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "json/write.hpp"

namespace vireon::tunnel {

namespace {

void write_headers(json::Writer& w, const std::vector<HeaderPair>& headers) {
  w.key("headers").begin_array();
  for (const auto& h : headers) w.begin_array().string(h.name).string(h.value).end_array();
  w.end_array();
}

void write_info(json::Writer& w, const TunnelInfo& info) {
  w.begin_object().member("url", info.url).member("subdomain", info.subdomain);
  w.member("started_at", started_at_text(info.started_at)).end_object();
}

}  // namespace

std::string started_at_text(UtcTime time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<seconds>(time - day)};
  const auto nanos = (time - floor<seconds>(time)).count();
  auto out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                         static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                         clock.minutes().count(), clock.seconds().count());
  if (nanos % 1'000'000 == 0 && nanos != 0) {
    out += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0 && nanos != 0) {
    out += fmt::format(".{:06}", nanos / 1'000);
  } else if (nanos != 0) {
    out += fmt::format(".{:09}", nanos);
  }
  out += 'Z';
  return out;
}

std::string tunnel_info_json(const TunnelInfo& info) {
  json::Writer w;
  write_info(w, info);
  return w.take();
}

std::string tunnel_status_json(const std::optional<TunnelInfo>& info) {
  json::Writer w;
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

}  // namespace vireon::tunnel
