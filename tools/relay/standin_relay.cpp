/*
 * Owns the io_context and the one thread that runs it. The constructor binds both loopback
 * listeners, stores the public port in the shared state, spawns an accept loop for each and starts
 * the thread last. The destructor stops the context and joins the thread. Other threads reach the
 * registry through on_io_thread, which posts the work and blocks on its result, so RelayState's
 * unlocked members are only touched on the I/O thread.
 */
#include "standin_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <future>

#include "public_connection.hpp"
#include "standin_log.hpp"
#include "tunnel_link.hpp"

namespace vireon::standin {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Port 0 lets the system pick a free port, read back through local_endpoint. Each step throws
// std::system_error on failure.
tcp::acceptor bind_loopback(asio::io_context& io, std::uint16_t port) {
  tcp::acceptor acceptor(io);
  tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
  acceptor.open(ep.protocol());
  acceptor.set_option(tcp::acceptor::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen();
  return acceptor;
}

// Turns off Nagle so small frames go out at once; a failure to set it is ignored.
void set_no_delay(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

asio::awaitable<void> accept_tunnels(tcp::acceptor acceptor, std::shared_ptr<RelayState> state) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kAwait);
    // Aborted means the acceptor was cancelled or closed; any other accept error drops only that
    // connection.
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    set_no_delay(socket);
    std::make_shared<TunnelLink>(std::move(socket), state)->start();
  }
}

asio::awaitable<void> accept_public(tcp::acceptor acceptor, std::shared_ptr<RelayState> state) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kAwait);
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    set_no_delay(socket);
    // Each connection runs as its own coroutine, so a failing one is logged and the loop keeps
    // accepting.
    asio::co_spawn(acceptor.get_executor(), serve_public_connection(std::move(socket), state),
                   log_failure("public connection"));
  }
}

}  // namespace

// Both binds happen before the thread exists, so a failing bind throws with nothing to stop or
// join.
StandinRelay::StandinRelay(Options options) : state_(std::make_shared<RelayState>(std::move(options))) {
  auto relay = bind_loopback(io_, state_->options().relay_port);
  auto pub = bind_loopback(io_, state_->options().public_port);
  relay_port_ = relay.local_endpoint().port();
  public_port_ = pub.local_endpoint().port();
  // Set before run starts, so no public connection can read it first.
  state_->public_port = public_port_;
  VLOG_INFO(kTarget, nullptr, "stand-in relay listening", {"relay_url", relay_url()},
            {"public_url", "http://<subdomain>.localhost:" + std::to_string(public_port_)});
  asio::co_spawn(io_, accept_tunnels(std::move(relay), state_), log_failure("relay listener"));
  asio::co_spawn(io_, accept_public(std::move(pub), state_), log_failure("public listener"));
  thread_ = std::thread([this] { io_.run(); });
}

StandinRelay::~StandinRelay() {
  io_.stop();
  thread_.join();
}

std::string StandinRelay::relay_url() const { return "http://127.0.0.1:" + std::to_string(relay_port_); }

std::string StandinRelay::public_url(const std::string& subdomain) const { return state_->public_url(subdomain); }

template <class F>
auto StandinRelay::on_io_thread(F&& f) {
  // f's exception, if any, comes back through the future and is rethrown by get.
  std::packaged_task<decltype(f())()> task(std::forward<F>(f));
  auto result = task.get_future();
  // Posted inside a lambda: Asio would take a bare packaged_task for a completion token.
  asio::post(io_, [t = std::move(task)]() mutable { t(); });
  // Blocks the caller until the I/O thread has run the task; calling it on the I/O thread would
  // wait forever.
  return result.get();
}

std::vector<std::string> StandinRelay::tunnels() {
  return on_io_thread([this] { return state_->subdomains(); });
}

bool StandinRelay::with_link(const std::string& subdomain, std::function<void(TunnelLink&)> act) {
  // Capturing by reference is sound because on_io_thread waits; the shared_ptr from find keeps the
  // link alive while act runs.
  return on_io_thread([&] {
    auto link = state_->find(subdomain);
    if (link) act(*link);
    return link != nullptr;
  });
}

bool StandinRelay::evict(const std::string& subdomain, const std::string& reason) {
  return with_link(subdomain, [&](TunnelLink& l) { l.evict(reason); });
}
bool StandinRelay::close(const std::string& subdomain, std::uint16_t code, const std::string& reason) {
  return with_link(subdomain, [&](TunnelLink& l) { l.close(code, reason); });
}
bool StandinRelay::drop(const std::string& subdomain) {
  return with_link(subdomain, [](TunnelLink& l) { l.drop(); });
}
bool StandinRelay::send_text(const std::string& subdomain, const std::string& text) {
  return with_link(subdomain, [&](TunnelLink& l) { l.send_text(text); });
}
bool StandinRelay::send_binary(const std::string& subdomain, const std::string& bytes) {
  return with_link(subdomain, [&](TunnelLink& l) { l.send_binary(bytes); });
}

}  // namespace vireon::standin
