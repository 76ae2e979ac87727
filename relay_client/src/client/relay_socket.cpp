#include "client/relay_socket.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include "sync/oneshot.hpp"

namespace vireon::relay_client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::any_io_executor>;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

template <class Stream>
class WebSocketConnection final : public RelaySocket, public std::enable_shared_from_this<WebSocketConnection<Stream>> {
 public:
  template <class... Args>
  explicit WebSocketConnection(std::shared_ptr<asio::ssl::context> tls, Args&&... args)
      : tls_(std::move(tls)), ws_(std::forward<Args>(args)...), closing_timer_(ws_.get_executor()) {}

  Stream& stream() { return ws_; }
  asio::any_io_executor executor() const override { return const_cast<Stream&>(ws_).get_executor(); }
  asio::any_io_executor io_executor() const override {
    auto ex = executor();
    if (auto* strand = ex.template target<Strand>()) return strand->get_inner_executor();
    return ex;
  }

  // From the end of the opening handshake on: a close frame is reported as it arrives, and the
  // closing handshake that follows gets closing_timeout for the relay to close TCP.
  void watch_close_frames(std::chrono::milliseconds closing_timeout) {
    closing_timeout_ = closing_timeout;
    // Called inside a read of this connection, which the read's handler keeps alive.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) on_close_frame();
    });
  }

  asio::awaitable<boost::system::error_code> async_write_text(const std::string& text) override {
    ws_.text(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), kAwait);
    (void)n;
    co_return ec;
  }

  asio::awaitable<RelayFrame> async_read_frame() override {
    auto [sender, receiver] = sync::make_oneshot<RelayFrame>();
    asio::dispatch(ws_.get_executor(), [self = this->shared_from_this(), sender = std::move(sender)]() mutable {
      self->start_read(std::move(sender));
    });
    auto [ec, frame] = co_await receiver.async_receive(kAwait);
    if (ec || !frame) co_return error_frame("the read was abandoned");
    co_return std::move(*frame);
  }

 private:
  static RelayFrame error_frame(std::string text) {
    RelayFrame frame;
    frame.type = RelayFrame::Type::Error;
    frame.text = std::move(text);
    return frame;
  }

  RelayFrame close_frame() const {
    RelayFrame frame;
    frame.type = RelayFrame::Type::Close;
    const auto& reason = ws_.reason();
    if (reason.code != websocket::close_code::none) frame.close_code = static_cast<std::uint16_t>(reason.code);
    frame.close_reason = std::string(reason.reason.data(), reason.reason.size());
    return frame;
  }

  // On the strand. The read's handler holds the connection until the read has completed, which
  // after a close frame means until the closing handshake is over.
  void start_read(sync::OneshotSender<RelayFrame> reader) {
    if (close_seen_) {
      reader.send(error_frame("the connection is closing"));
      return;
    }
    reader_ = std::move(reader);
    buffer_.clear();
    ws_.async_read(
        buffer_, [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) { self->read_done(ec); });
  }

  // The close frame has arrived; the WebSocket layer sends its closing reply and waits for the
  // relay to close TCP, which a relay may put off for a long time or for ever.
  void on_close_frame() {
    close_seen_ = true;
    if (reader_.valid()) reader_.send(close_frame());
    closing_timer_.expires_after(closing_timeout_);
    closing_timer_.async_wait([self = this->shared_from_this()](boost::system::error_code ec) {
      if (ec) return;
      boost::system::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().close(ignored);  // ends the closing handshake's wait
    });
  }

  void read_done(boost::system::error_code ec) {
    closing_timer_.cancel();
    if (!reader_.valid()) return;  // the close frame was reported when it arrived
    if (ec == websocket::error::closed) {
      reader_.send(close_frame());
    } else if (ec) {
      reader_.send(error_frame(ec.message()));
    } else {
      RelayFrame frame;
      frame.type = ws_.got_text() ? RelayFrame::Type::Text : RelayFrame::Type::Binary;
      frame.text = beast::buffers_to_string(buffer_.data());
      reader_.send(std::move(frame));
    }
  }

  std::shared_ptr<asio::ssl::context> tls_;  // outlives the stream that uses it
  Stream ws_;
  beast::flat_buffer buffer_;               // of the read in progress
  sync::OneshotSender<RelayFrame> reader_;  // where the read in progress reports
  asio::steady_timer closing_timer_;
  std::chrono::milliseconds closing_timeout_ = kClosingTimeout;
  bool close_seen_ = false;
};

using PlainConnection = WebSocketConnection<websocket::stream<beast::tcp_stream>>;
using TlsConnection = WebSocketConnection<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>;

// Only the standard opening-handshake fields: Beast would add a User-Agent of its own.
template <class Ws>
void plain_handshake_fields(Ws& ws) {
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.erase(beast::http::field::user_agent); }));
}

// What a client stream needs before its handshake: the handshake fields above, and room to mask a
// whole answer piece at once (a response_chunk text is some 87 kB; with Beast's default of 4 kB a
// message went out in some twenty writes, each a wake-up of the relay's reader).
template <class Ws>
void prepare_stream(Ws& ws) {
  plain_handshake_fields(ws);
  ws.write_buffer_bytes(128 * 1024);
}

// A strand of the executor's io_context, so the connection does not share a strand with its caller.
Strand connection_strand(const asio::any_io_executor& executor) {
  using IoExecutor = asio::io_context::executor_type;
  if (auto* io = executor.target<IoExecutor>()) return asio::make_strand(asio::any_io_executor(*io));
  if (auto* strand = executor.target<asio::strand<IoExecutor>>())
    return asio::make_strand(asio::any_io_executor(strand->get_inner_executor()));
  return asio::make_strand(executor);
}

struct Target {
  bool tls = false;
  std::string host;  // for name lookup, SNI and the certificate check (no brackets)
  std::string port;
  std::string host_field;  // the Host field: host, with ":port" when one was written
  std::string path;        // request target
};

Expected<Target, std::string> parse_target(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return unexpected("invalid relay URL `" + url + "`: " + parsed.error().message());
  Target t;
  auto scheme = parsed->scheme();
  if (scheme == "wss") t.tls = true;
  else if (scheme != "ws") return unexpected("invalid relay URL `" + url + "`: scheme must be ws or wss");
  if (!parsed->has_authority() || parsed->encoded_host().empty())
    return unexpected("invalid relay URL `" + url + "`: no host");
  t.host = parsed->host_type() == boost::urls::host_type::ipv6 ? std::string(parsed->encoded_host_address())
                                                               : std::string(parsed->host());
  t.port = parsed->has_port() && !parsed->port().empty() ? std::string(parsed->port()) : (t.tls ? "443" : "80");
  t.host_field = std::string(parsed->encoded_host_and_port());
  t.path = std::string(parsed->encoded_target());
  if (t.path.empty() || t.path.front() != '/') t.path.insert(0, "/");
  return t;
}

// Frames are small and each answer is awaited by the other side: sent at once, never held back
// waiting for the acknowledgement of the previous segment.
void disable_nagle(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

}  // namespace

asio::awaitable<Expected<std::shared_ptr<RelaySocket>, std::string>> async_connect_relay(
    std::string url, asio::any_io_executor executor, std::chrono::milliseconds closing_timeout) {
  auto target = parse_target(url);
  if (!target) co_return unexpected(std::move(target.error()));
  Strand strand = connection_strand(executor);

  tcp::resolver resolver(strand);
  auto [rec, endpoints] = co_await resolver.async_resolve(target->host, target->port, kAwait);
  if (rec) co_return unexpected(rec.message());

  if (!target->tls) {
    auto conn = std::make_shared<PlainConnection>(nullptr, strand);
    auto& ws = conn->stream();
    auto [cec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, kAwait);
    (void)ep;
    if (cec) co_return unexpected(cec.message());
    disable_nagle(beast::get_lowest_layer(ws).socket());
    prepare_stream(ws);
    auto [hec] = co_await ws.async_handshake(target->host_field, target->path, kAwait);
    if (hec) co_return unexpected(hec.message());
    conn->watch_close_frames(closing_timeout);
    co_return std::shared_ptr<RelaySocket>(std::move(conn));
  }

  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  boost::system::error_code ec;
  tls->set_default_verify_paths(ec);
  if (ec) co_return unexpected(ec.message());
  tls->set_verify_mode(asio::ssl::verify_peer);
  auto conn = std::make_shared<TlsConnection>(tls, strand, *tls);
  auto& ws = conn->stream();
  auto& ssl = ws.next_layer();
  ssl.set_verify_callback(asio::ssl::host_name_verification(target->host));
  // SNI carries host names only, never an IP address literal.
  boost::system::error_code not_ip;
  asio::ip::make_address(target->host, not_ip);
  if (not_ip && !SSL_set_tlsext_host_name(ssl.native_handle(), target->host.c_str()))
    co_return unexpected(std::string("could not set the TLS server name"));
  auto [cec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, kAwait);
  (void)ep;
  if (cec) co_return unexpected(cec.message());
  disable_nagle(beast::get_lowest_layer(ws).socket());
  auto [tec] = co_await ssl.async_handshake(asio::ssl::stream_base::client, kAwait);
  if (tec) co_return unexpected(tec.message());
  prepare_stream(ws);
  auto [hec] = co_await ws.async_handshake(target->host_field, target->path, kAwait);
  if (hec) co_return unexpected(hec.message());
  conn->watch_close_frames(closing_timeout);
  co_return std::shared_ptr<RelaySocket>(std::move(conn));
}

}  // namespace vireon::relay_client
