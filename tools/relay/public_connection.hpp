#pragma once
// The stand-in relay's public HTTP side: a request whose Host is "<subdomain>.localhost[:port]" is
// passed through that subdomain's tunnel and its answer streamed back as it arrives; a request for
// any other host may use the operator endpoints under /_relay/.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "relay_state.hpp"

namespace vireon::standin {

boost::asio::awaitable<void> serve_public_connection(boost::asio::ip::tcp::socket socket,
                                                     std::shared_ptr<RelayState> state);

}  // namespace vireon::standin
