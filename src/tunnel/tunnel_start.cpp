/*
 * Starts the public tunnel as one coroutine. claim_start marks the TunnelSlot as starting under
 * the write lock, and a StartClaim owns that mark until the start ends. Binding a loopback
 * listener, spawning the ephemeral forwarder and registering with the relay all run with no lock
 * held. Each failure releases the claim before returning its error text. Success stores the
 * TunnelInfo and clears the mark in one locked step. current_tunnel copies the slot's info under
 * the shared lock.
 */
#include "tunnel/tunnel_start.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

#include "client/tunnel_connect.hpp"
#include "core/os_error.hpp"
#include "log/log.hpp"
#include "tunnel/forwarder.hpp"

namespace vireon::tunnel {

namespace asio = boost::asio;

namespace {

// Awaited operations yield (error_code, value) instead of throwing, so a failed lock shows up as
// ec.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// The claim of a start: while it is held, other starts see the tunnel as active. Released by
// record() or release(); dropped without either (the start was abandoned), it is released by a
// task of its own.
class StartClaim {
 public:
  StartClaim(TunnelLock tunnel, asio::any_io_executor executor)
      : tunnel_(std::move(tunnel)), executor_(std::move(executor)) {}
  StartClaim(const StartClaim&) = delete;
  StartClaim& operator=(const StartClaim&) = delete;
  // Runs when neither release nor record ran. A destructor cannot co_await, so the clearing is
  // spawned on the saved executor and start_in_progress does not stay set.
  ~StartClaim() {
    if (held_) asio::co_spawn(executor_, clear(tunnel_, std::nullopt), asio::detached);
  }

  asio::awaitable<void> release() {
    // Cleared before the await so the destructor does not spawn a second clear.
    held_ = false;
    co_await clear(tunnel_, std::nullopt);
  }
  asio::awaitable<void> record(TunnelInfo info) {
    held_ = false;
    co_await clear(tunnel_, std::move(info));
  }

 private:
  static asio::awaitable<void> clear(TunnelLock tunnel, std::optional<TunnelInfo> info) {
    auto [ec, slot] = co_await tunnel.async_write(kAsTuple);
    // When the lock fails, the slot is not touched.
    if (ec) co_return;
    // release passes none, so the recorded info stays as it was; record sets it while clearing the
    // mark.
    if (info) slot->info = std::move(info);
    slot->start_in_progress = false;
  }

  TunnelLock tunnel_;
  asio::any_io_executor executor_;
  bool held_ = true;
};

// The active check and the claim, in one exclusive step.
asio::awaitable<bool> claim_start(TunnelLock& tunnel) {
  auto [ec, slot] = co_await tunnel.async_write(kAsTuple);
  // Refuses when the lock fails, a tunnel is recorded, or another start holds the mark. Checking
  // and setting under one write lock means only one of two overlapping starts gets true.
  if (ec || slot->info || slot->start_in_progress) co_return false;
  slot->start_in_progress = true;
  co_return true;
}

// The workers that do not run `mine`'s context.
std::vector<asio::any_io_executor> other_workers(const std::vector<asio::any_io_executor>& workers,
                                                 const asio::any_io_executor& mine) {
  // Executors are compared by the address of their execution context, so two executors of one
  // context count as the same worker. Example: workers on contexts A, B, C and a caller on B give
  // A and C.
  auto& own = asio::query(mine, asio::execution::context);
  std::vector<asio::any_io_executor> others;
  for (const auto& w : workers)
    if (&asio::query(w, asio::execution::context) != &own) others.push_back(w);
  return others;
}

UtcTime utc_now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

}  // namespace

asio::awaitable<std::optional<TunnelInfo>> current_tunnel(TunnelLock tunnel) {
  auto [ec, slot] = co_await tunnel.async_read(kAsTuple);
  if (ec) co_return std::nullopt;
  co_return slot->info;
}

asio::awaitable<Expected<TunnelInfo, std::string>> open_tunnel(TunnelLock tunnel, EventSender events,
                                                               std::string mcp_url, std::string relay_url,
                                                               std::string token, std::optional<std::string> subdomain,
                                                               std::vector<asio::any_io_executor> workers) {
  // The caller's executor runs the listener and the forwarder, and the claim's destructor spawns
  // its clearing there.
  const auto executor = co_await asio::this_coro::executor;
  if (!co_await claim_start(tunnel)) co_return unexpected(std::string("tunnel already active"));
  // From here every return must go through claim.release() or claim.record().
  StartClaim claim(tunnel, executor);

  boost::system::error_code ec;
  asio::ip::tcp::acceptor listener(executor);
  // Port 0 lets the system pick a free port; it is read back through local_endpoint.
  const asio::ip::tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  listener.open(loopback.protocol(), ec);
  // Each step runs only when the ones before it succeeded, so ec holds the first failure.
  if (!ec) listener.bind(loopback, ec);
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    co_await claim.release();
    co_return unexpected("failed to bind ephemeral forwarder: " + os_error_text(ec));
  }
  const auto local = listener.local_endpoint(ec);
  if (ec) {
    co_await claim.release();
    co_return unexpected("failed to read local addr: " + os_error_text(ec));
  }

  auto state = ForwarderState::make(std::move(mcp_url), std::move(events));
  // The listener is moved into the detached forwarder, which keeps running whatever the relay
  // registration returns.
  asio::co_spawn(
      executor, run_ephemeral_forwarder(std::move(listener), forwarder_router(state), other_workers(workers, executor)),
      asio::detached);

  auto on_connected = [](const std::string& url) {
    VLOG_INFO(kTunnelTarget, nullptr, "tunnel connected", {"url", url});
  };
  auto on_closed = [](bool evicted) {
    if (evicted) {
      VLOG_WARN(kTunnelTarget, nullptr, "tunnel evicted by relay");
    } else {
      VLOG_WARN(kTunnelTarget, nullptr, "tunnel disconnected");
    }
  };
  auto connected = co_await relay_client::tunnel_connect(std::move(relay_url), std::move(token), subdomain,
                                                         local.port(), std::move(on_connected), std::move(on_closed));
  if (!connected) {
    co_await claim.release();
    co_return unexpected("tunnel client failed: " + connected.error());
  }
  // Filled before the TunnelInfo is recorded; the forwarder's state shares this cell.
  state.public_url->set(*connected);

  // started_at is taken after the relay registration returned.
  TunnelInfo info{*connected, std::move(subdomain), utc_now()};
  co_await claim.record(info);
  co_return info;
}

}  // namespace vireon::tunnel
