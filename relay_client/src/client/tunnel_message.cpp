#include "client/tunnel_message.hpp"

#include "core/base64.hpp"
#include "json/json.hpp"

namespace vireon::relay_client {

namespace {

constexpr std::size_t kNestingLimit = 128;

json::ReadStatus decode_variant(const json::Tagged& t, TunnelMessage& out) {
  switch (t.index()) {
    case 0: {
      auto f = t.fields("struct variant TunnelMessage::Request", {"id", "method", "path", "headers", "body"});
      if (!f) return unexpected(f.error());
      TunnelRequest r;
      if (auto s = f->required(0, r.id); !s) return s;
      if (auto s = f->required(1, r.method); !s) return s;
      if (auto s = f->required(2, r.path); !s) return s;
      if (auto s = f->required(3, r.headers); !s) return s;
      if (auto s = f->optional(4, r.body); !s) return s;
      out = std::move(r);
      return json::ok();
    }
    case 1: {
      auto f = t.fields("struct variant TunnelMessage::ResponseHead", {"id", "status", "headers"});
      if (!f) return unexpected(f.error());
      ResponseHead h;
      if (auto s = f->required(0, h.id); !s) return s;
      if (auto s = f->required(1, h.status); !s) return s;
      if (auto s = f->required(2, h.headers); !s) return s;
      out = std::move(h);
      return json::ok();
    }
    case 2: {
      auto f = t.fields("struct variant TunnelMessage::ResponseChunk", {"id", "data", "last"});
      if (!f) return unexpected(f.error());
      ResponseChunk c;
      if (auto s = f->required(0, c.id); !s) return s;
      if (auto s = f->required(1, c.data); !s) return s;
      if (auto s = f->required(2, c.last); !s) return s;
      out = std::move(c);
      return json::ok();
    }
    case 3: {
      auto f = t.fields("struct variant TunnelMessage::ResponseError", {"id", "message"});
      if (!f) return unexpected(f.error());
      ResponseError e;
      if (auto s = f->required(0, e.id); !s) return s;
      if (auto s = f->required(1, e.message); !s) return s;
      out = std::move(e);
      return json::ok();
    }
    default: {
      auto f = t.fields("struct variant TunnelMessage::Cancel", {"id"});
      if (!f) return unexpected(f.error());
      Cancel c;
      if (auto s = f->required(0, c.id); !s) return s;
      out = std::move(c);
      return json::ok();
    }
  }
}

void write_headers(json::Writer& w, const HeaderFields& headers) {
  w.key("headers").begin_object();
  for (const auto& [name, value] : headers) w.member(name, value);
  w.end_object();
}

}  // namespace

json::ReadStatus decode(json::Value v, TunnelMessage& out) {
  auto t = json::Tagged::open(v, "internally tagged enum TunnelMessage", "kind",
                              {"request", "response_head", "response_chunk", "response_error", "cancel"});
  if (!t) return unexpected(t.error());
  return decode_variant(*t, out);
}

Expected<TunnelMessage, std::string> deserialize_tunnel_message(std::string_view text) {
  auto m = json::read<TunnelMessage>(text, {.nesting_limit = kNestingLimit});
  if (!m) return unexpected(m.error().text());
  return std::move(*m);
}

std::string serialize_tunnel_message(const TunnelMessage& message) {
  json::Writer w(json::Style::Compact);
  w.begin_object();
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, TunnelRequest>) {
          w.member("kind", "request").member("id", m.id).member("method", m.method).member("path", m.path);
          write_headers(w, m.headers);
          w.member("body", m.body);
        } else if constexpr (std::is_same_v<M, ResponseHead>) {
          w.member("kind", "response_head").member("id", m.id).member("status", m.status);
          write_headers(w, m.headers);
        } else if constexpr (std::is_same_v<M, ResponseChunk>) {
          w.member("kind", "response_chunk").member("id", m.id).member("data", m.data).member("last", m.last);
        } else if constexpr (std::is_same_v<M, ResponseError>) {
          w.member("kind", "response_error").member("id", m.id).member("message", m.message);
        } else {
          w.member("kind", "cancel").member("id", m.id);
        }
      },
      message);
  w.end_object();
  return w.take();
}

std::string response_chunk_text(std::string_view id, std::string_view bytes, std::string out) {
  constexpr std::string_view kHead = R"({"kind":"response_chunk","id":)";
  constexpr std::string_view kData = R"(,"data":")";
  constexpr std::string_view kTail = R"(","last":false})";
  out.clear();
  out.reserve(kHead.size() + id.size() + 2 + kData.size() + (bytes.size() + 2) / 3 * 4 + kTail.size());
  out += kHead;
  json::append_string(out, id);
  out += kData;
  base64_encode_append(out, bytes);
  out += kTail;
  return out;
}

}  // namespace vireon::relay_client
