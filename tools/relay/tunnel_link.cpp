/*
 * Serves one tunnel client connection: run accepts the WebSocket upgrade and registers the client
 * (token check, an optional scripted preamble, then a subdomain chosen from an offer, the request
 * or a fresh name), and claims that subdomain in the shared RelayState. Afterwards two coroutines
 * share the stream: read_messages routes answer frames to Exchange objects keyed by request id,
 * while write_queued sends outbox_ items whenever queue cancels the wake_writer_ timer. When
 * reading ends, run marks the link ended, releases the subdomain, pushes LinkClosed to every open
 * exchange and stops the writer.
 */
#include "tunnel_link.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "chunk_frame.hpp"
#include "client/registration_frames.hpp"
#include "core/base64.hpp"
#include "log/log.hpp"
#include "standin_log.hpp"
#include "subdomain_rules.hpp"

namespace vireon::standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {
// Awaits return their error code in a tuple instead of throwing, so every failure is handled
// inline.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

websocket::close_reason close_with(std::uint16_t code, const std::string& reason) {
  websocket::close_reason cr;
  cr.code = code;
  cr.reason = reason;
  return cr;
}
}  // namespace

// The held-close callback captures its own copy of the state pointer, not this, so it does not
// depend on the link's lifetime.
TunnelLink::TunnelLink(asio::ip::tcp::socket socket, std::shared_ptr<RelayState> state)
    : state_(std::move(state)),
      ws_(std::move(socket), state_->options().hold_after_close,
          [state = state_](std::optional<std::chrono::milliseconds> after) {
            VLOG_INFO(kTarget, nullptr, after ? "client closed the held connection" : "held connection closed");
            state->record_held_close({after});
          }),
      wake_writer_(ws_.get_executor()) {
  // With an expiry that never comes, the timer acts only as a wakeup: its async_wait completes
  // only when cancel is called.
  wake_writer_.expires_at(asio::steady_timer::time_point::max());
}

// Capturing shared_from_this keeps the link alive for as long as the coroutine runs.
void TunnelLink::start() {
  asio::co_spawn(
      ws_.get_executor(), [self = shared_from_this()]() { return self->run(); }, log_failure("tunnel link"));
}

asio::awaitable<void> TunnelLink::run() {
  if (!co_await accept_upgrade()) co_return;
  auto subdomain = co_await register_client();
  if (!subdomain) co_return;
  subdomain_ = *subdomain;
  VLOG_INFO(kTarget, nullptr, "tunnel registered", {"subdomain", subdomain_}, {"url", state_->public_url(subdomain_)});

  // The writer starts only after registration, whose writes go straight to ws_, so there is never
  // more than one write in flight on the stream.
  asio::co_spawn(
      ws_.get_executor(), [self = shared_from_this()]() { return self->write_queued(); }, log_failure("tunnel writer"));
  co_await read_messages();

  // ended_ is set first so that any queue or open_exchange call made during cleanup adds no new
  // work.
  ended_ = true;
  state_->release(subdomain_, this);
  end_exchanges();
  // writer_done_ must be set before the cancel so that the woken writer returns instead of waiting
  // again; any items still queued are never sent.
  writer_done_ = true;
  wake_writer_.cancel();
  VLOG_INFO(kTarget, nullptr, "tunnel closed", {"subdomain", subdomain_});
}

asio::awaitable<bool> TunnelLink::accept_upgrade() {
  auto& tcp = beast::get_lowest_layer(ws_);
  beast::flat_buffer buffer;
  http::request<http::empty_body> req;
  // The 30-second limit covers only the plain HTTP upgrade request. After that, the WebSocket
  // timeout option limits the handshake to 30 seconds, sets no idle limit and sends no keep-alive
  // pings.
  tcp.expires_after(std::chrono::seconds(30));
  auto [ec, n] = co_await http::async_read(tcp, buffer, req, kAwait);
  (void)n;
  if (ec) co_return false;
  // Any other target, or a request that is not a WebSocket upgrade, gets a 404 and ends the link.
  if (req.target() != "/_tunnel/register" || !websocket::is_upgrade(req)) {
    VLOG_INFO(kTarget, nullptr, "registration refused: not a WebSocket upgrade on /_tunnel/register",
              {"target", std::string(req.target())});
    http::response<http::string_body> res{http::status::not_found, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.body() = "not found\n";
    res.prepare_payload();
    res.keep_alive(false);
    co_await http::async_write(tcp, res, kAwait);
    co_return false;
  }
  tcp.expires_never();
  ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
  auto [aec] = co_await ws_.async_accept(req, kAwait);
  co_return !aec;
}

asio::awaitable<void> TunnelLink::refuse(std::uint16_t code, std::string reason) {
  VLOG_INFO(kTarget, nullptr, "registration refused", {"code", static_cast<unsigned>(code)}, {"reason", reason});
  co_await ws_.async_close(close_with(code, reason), kAwait);
}

// Runs the configured before_answer steps between the token check and the offer or
// acknowledgement. Close, CloseWithoutCode and Drop always end registration, and so does a failed
// write or ping; a Pause's timer result is ignored.
asio::awaitable<bool> TunnelLink::play_script() {
  for (const auto& step : state_->options().before_answer) {
    boost::system::error_code ec;
    switch (step.kind) {
      case ScriptStep::Kind::Text:
      case ScriptStep::Kind::Binary: {
        ws_.text(step.kind == ScriptStep::Kind::Text);
        auto [wec, n] = co_await ws_.async_write(asio::buffer(step.text), kAwait);
        (void)n;
        ec = wec;
        break;
      }
      case ScriptStep::Kind::Ping: {
        auto [pec] = co_await ws_.async_ping({}, kAwait);
        ec = pec;
        break;
      }
      case ScriptStep::Kind::Close: co_await refuse(step.code, step.text); co_return false;
      case ScriptStep::Kind::CloseWithoutCode:
        VLOG_INFO(kTarget, nullptr, "registration refused with an empty close frame");
        co_await ws_.async_close(websocket::close_reason(), kAwait);
        co_return false;
      case ScriptStep::Kind::Drop:
        VLOG_INFO(kTarget, nullptr, "registration dropped without a close frame");
        beast::get_lowest_layer(ws_).socket().close(ec);
        co_return false;
      case ScriptStep::Kind::Pause: {
        asio::steady_timer t(ws_.get_executor(), step.pause);
        co_await t.async_wait(kAwait);
        break;
      }
    }
    if (ec) co_return false;
  }
  co_return true;
}

asio::awaitable<std::optional<std::string>> TunnelLink::register_client() {
  // Binary frames are skipped. Each text frame is recorded with an empty subdomain, since none has
  // been assigned yet.
  auto read_text = [this]() -> asio::awaitable<std::optional<std::string>> {
    for (;;) {
      beast::flat_buffer buffer;
      auto [ec, n] = co_await ws_.async_read(buffer, kAwait);
      (void)n;
      if (ec) co_return std::nullopt;
      if (!ws_.got_text()) continue;
      auto text = beast::buffers_to_string(buffer.data());
      state_->record({}, text);
      co_return text;
    }
  };
  auto send_text = [this](std::string text) -> asio::awaitable<bool> {
    ws_.text(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), kAwait);
    (void)n;
    co_return !ec;
  };

  auto first = co_await read_text();
  if (!first) co_return std::nullopt;
  auto request = relay_client::read_register_request(*first);
  // Token and subdomain are only checked once the first text frame has parsed as a registration
  // request.
  if (!request) {
    co_await refuse(kCloseBadRegistration, "invalid registration request");
    co_return std::nullopt;
  }
  const auto& tokens = state_->options().tokens;
  if (std::find(tokens.begin(), tokens.end(), request->token) == tokens.end()) {
    co_await refuse(kCloseBadToken, "invalid tunnel token");
    co_return std::nullopt;
  }
  if (!co_await play_script()) co_return std::nullopt;

  std::string subdomain;
  // When an offer is configured, the subdomain in the request is ignored. Text that does not parse
  // as a pick is skipped while waiting for the next frame.
  if (const auto& offer = state_->options().offer) {
    VLOG_INFO(kTarget, nullptr, "sending subdomain offer", {"subdomains", log::DebugList{*offer}});
    if (!co_await send_text(relay_client::subdomain_offer_text(*offer))) co_return std::nullopt;
    std::optional<relay_client::SubdomainPick> pick;
    while (!pick) {
      auto text = co_await read_text();
      if (!text) co_return std::nullopt;
      if (auto p = relay_client::read_subdomain_pick(*text)) pick = std::move(*p);
    }
    subdomain = pick->subdomain;
    // The pick must be valid and allowed by at least one entry; for example "*-dev" allows
    // "api-dev" but not "a.b-dev".
    bool allowed = valid_subdomain(subdomain) &&
                   std::any_of(offer->begin(), offer->end(), [&](const auto& e) { return offer_allows(e, subdomain); });
    if (!allowed) {
      co_await refuse(kCloseSubdomainRefused, "subdomain `" + subdomain + "` is not offered to this token");
      co_return std::nullopt;
    }
  } else if (request->subdomain && !request->subdomain->empty()) {
    subdomain = *request->subdomain;
    if (!valid_subdomain(subdomain)) {
      co_await refuse(kCloseSubdomainRefused, "invalid subdomain `" + subdomain + "`");
      co_return std::nullopt;
    }
  } else {
    subdomain = state_->fresh_subdomain();
  }
  if (!state_->claim(subdomain, shared_from_this())) {
    co_await refuse(kCloseSubdomainRefused, "subdomain `" + subdomain + "` is already in use");
    co_return std::nullopt;
  }
  // A configured ack_text replaces the generated acknowledgement as it stands, with no subdomain
  // or URL filled in.
  auto ack =
      state_->options().ack_text.value_or(relay_client::register_ack_text(subdomain, state_->public_url(subdomain)));
  if (!co_await send_text(std::move(ack))) {
    // The claim is undone when the acknowledgement cannot be sent, so the name becomes free again.
    state_->release(subdomain, this);
    co_return std::nullopt;
  }
  // Results of the after_ack sends are ignored; registration has already succeeded.
  for (const auto& text : state_->options().after_ack) co_await send_text(text);
  co_return subdomain;
}

asio::awaitable<void> TunnelLink::read_messages() {
  beast::flat_buffer buffer;  // its room is kept from one frame to the next
  for (;;) {
    buffer.clear();
    auto [ec, n] = co_await ws_.async_read(buffer, kAwait);
    (void)n;
    // A close frame from the client is logged with its code; any other read error is logged with
    // its message. Both end the link.
    if (ec == websocket::error::closed) {
      VLOG_INFO(kTarget, nullptr, "tunnel client closed the connection", {"subdomain", subdomain_},
                {"code", static_cast<unsigned>(ws_.reason().code)});
      co_return;
    }
    if (ec) {
      VLOG_INFO(kTarget, nullptr, "tunnel connection ended", {"subdomain", subdomain_}, {"error", ec.message()});
      co_return;
    }
    if (!ws_.got_text()) {
      VLOG_INFO(kTarget, nullptr, "binary frame ignored", {"subdomain", subdomain_});
      continue;
    }
    // Read in place: a frame is some 87 kB for a 64 kB piece of an answer.
    const auto data = buffer.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    // A copy is recorded because the buffer is reused on the next read.
    if (state_->options().record_frames) state_->record(subdomain_, std::string(text));
    deliver(text);
  }
}

Exchange* TunnelLink::open_exchange_for(std::string_view id) {
  auto it = exchanges_.find(id);
  if (it != exchanges_.end()) return it->second.get();
  VLOG_INFO(kTarget, nullptr, "frame for no open exchange ignored", {"id", std::string(id)});
  return nullptr;
}

void TunnelLink::deliver(std::string_view text) {
  if (auto chunk = read_chunk_frame(text)) {
    auto* exchange = open_exchange_for(chunk->id);
    if (exchange == nullptr) return;
    // The chunk is decoded into spare room taken from the exchange, so memory can be reused from
    // one piece to the next.
    AnswerPiece piece{exchange->spare_room(), chunk->last};
    if (base64_decode_into(chunk->data, piece.bytes)) {
      exchange->push(std::move(piece));
      return;
    }
    // Not Base64: the general reader takes the text or refuses it.
  }
  auto message = relay_client::deserialize_tunnel_message(text);
  if (!message) {
    VLOG_INFO(kTarget, nullptr, "undecodable frame ignored", {"subdomain", subdomain_}, {"error", message.error()});
    return;
  }
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        // Requests and cancels only travel from the relay to the client, so receiving one from the
        // client is just logged.
        if constexpr (std::is_same_v<M, relay_client::TunnelRequest> || std::is_same_v<M, relay_client::Cancel>) {
          VLOG_INFO(kTarget, nullptr, "relay-side message from the client ignored", {"id", m.id});
        } else if (auto* exchange = open_exchange_for(m.id); exchange == nullptr) {
          return;
        } else if constexpr (std::is_same_v<M, relay_client::ResponseChunk>) {
          auto bytes = base64_decode(m.data);
          // Undecodable Base64 is still pushed, as empty bytes with the third field set, so the
          // exchange sees the piece and its last flag.
          exchange->push(AnswerPiece{bytes ? std::move(*bytes) : std::string(), m.last, !bytes});
        } else {
          exchange->push(std::move(m));
        }
      },
      *message);
}

asio::awaitable<void> TunnelLink::write_queued() {
  for (;;) {
    // The wait's error is ignored because cancel is the normal wakeup. The emptiness check comes
    // before each wait, so a cancel that arrives while no wait is pending loses nothing.
    while (outbox_.empty() && !writer_done_) {
      auto [ec] = co_await wake_writer_.async_wait(kAwait);
      (void)ec;
    }
    if (writer_done_) co_return;
    Outgoing item = std::move(outbox_.front());
    outbox_.pop_front();
    // A close item ends the writer once its close frame is sent, and so does any write error;
    // later items stay unsent.
    if (item.kind == Outgoing::Kind::Close) {
      co_await ws_.async_close(close_with(item.code, item.payload), kAwait);
      co_return;
    }
    ws_.text(item.kind == Outgoing::Kind::Text);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(item.payload), kAwait);
    (void)n;
    if (ec) co_return;
  }
}

void TunnelLink::queue(Outgoing item) {
  if (ended_) return;
  outbox_.push_back(std::move(item));
  wake_writer_.cancel();
}

// On an ended link, the exchange already holds LinkClosed, so the caller sees the end at once and
// nothing is sent.
std::shared_ptr<Exchange> TunnelLink::open_exchange(relay_client::TunnelRequest request) {
  auto exchange = std::make_shared<Exchange>(ws_.get_executor());
  if (ended_) {
    exchange->push(LinkClosed{});
    return exchange;
  }
  // A second request with the same id replaces the earlier exchange.
  exchanges_[request.id] = exchange;
  queue({Outgoing::Kind::Text, relay_client::serialize_tunnel_message(request)});
  return exchange;
}

void TunnelLink::cancel_exchange(const std::string& id) {
  // An unknown or already removed id sends no cancel frame, so repeated calls send at most one.
  if (exchanges_.erase(id) == 0) return;
  queue({Outgoing::Kind::Text, relay_client::serialize_tunnel_message(relay_client::Cancel{id})});
  VLOG_INFO(kTarget, nullptr, "public client went away, cancel sent", {"subdomain", subdomain_}, {"id", id});
}

// Only forgets the exchange; the tunnel client is told nothing.
void TunnelLink::close_exchange(const std::string& id) { exchanges_.erase(id); }

void TunnelLink::send_text(std::string text) { queue({Outgoing::Kind::Text, std::move(text)}); }
void TunnelLink::send_binary(std::string bytes) { queue({Outgoing::Kind::Binary, std::move(bytes)}); }

void TunnelLink::close(std::uint16_t code, std::string reason) {
  VLOG_INFO(kTarget, nullptr, code == kCloseEvicted ? "evicting tunnel" : "closing tunnel", {"subdomain", subdomain_},
            {"code", static_cast<unsigned>(code)}, {"reason", reason});
  // The close frame goes to the back of outbox_, so frames queued before it are still sent first.
  queue({Outgoing::Kind::Close, std::move(reason), code});
}

// Bypasses the outbox. The pending read then fails, and run's cleanup releases the subdomain and
// ends the exchanges.
void TunnelLink::drop() {
  VLOG_INFO(kTarget, nullptr, "dropping tunnel connection", {"subdomain", subdomain_});
  boost::system::error_code ec;
  beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).socket().close(ec);
}

void TunnelLink::end_exchanges() {
  for (auto& [id, exchange] : exchanges_) exchange->push(LinkClosed{});
  exchanges_.clear();
}

}  // namespace vireon::standin
