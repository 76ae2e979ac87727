#pragma once
// Opening the public tunnel: the active check, the ephemeral forwarder, the relay registration and
// the recording of the running tunnel.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "sync/rw_lock.hpp"
#include "tunnel/forwarder_state.hpp"
#include "tunnel/tunnel_types.hpp"

namespace vireon::tunnel {

using TunnelLock = sync::RwLock<TunnelSlot>;

// A copy of the running tunnel, taken under the shared lock.
boost::asio::awaitable<std::optional<TunnelInfo>> current_tunnel(TunnelLock tunnel);

// Checks that no tunnel runs or is being started, binds the forwarder on 127.0.0.1 and a port the
// system picks, starts serving it (it serves until the process ends, whatever happens next),
// registers with the relay, fills the forwarder's public URL and records the TunnelInfo. The
// error texts: "tunnel already active", "failed to bind ephemeral forwarder: …", "failed to read
// local addr: …", "tunnel client failed: …". A failed start leaves the tunnel state as it was.
//
// The active check and the claim of the start are one exclusive step, and no lock is held while
// binding or registering, so of two overlapping starts only one registers.
//
// workers: the executors of the runtime's worker threads (each a context run by one thread). The
// forwarder hands its connections to those of them other than the caller's, in turn, so that a
// tunnelled answer is passed on by one thread while the relay session, on the caller's, encodes
// and sends it. None, or only the caller's: everything runs on the caller's executor.
boost::asio::awaitable<Expected<TunnelInfo, std::string>> open_tunnel(
    TunnelLock tunnel, EventSender events, std::string mcp_url, std::string relay_url, std::string token,
    std::optional<std::string> subdomain, std::vector<boost::asio::any_io_executor> workers = {});

}  // namespace vireon::tunnel
