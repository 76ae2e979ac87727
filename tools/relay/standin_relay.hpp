#pragma once
// A stand-in for the relay service, for development and tests: it speaks the relay's side of the
// tunnel protocol on 127.0.0.1 and serves the tunnels' public HTTP on a second loopback port.
// It runs on a thread of its own from construction to destruction.
//
//   standin::StandinRelay relay({.tokens = {"secret"}});
//   relay.relay_url();           // "http://127.0.0.1:<port>", the base URL a tunnel client uses
//   relay.public_url("alpha");   // "http://alpha.localhost:<public port>"
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay_state.hpp"
#include "standin_options.hpp"

namespace vireon::standin {

class TunnelLink;

class StandinRelay {
 public:
  // Binds both listeners (failure throws std::system_error) and starts serving.
  explicit StandinRelay(Options options);
  ~StandinRelay();
  StandinRelay(const StandinRelay&) = delete;
  StandinRelay& operator=(const StandinRelay&) = delete;

  std::uint16_t relay_port() const { return relay_port_; }
  std::uint16_t public_port() const { return public_port_; }
  std::string relay_url() const;
  std::string public_url(const std::string& subdomain) const;

  // The subdomains with a registered tunnel.
  std::vector<std::string> tunnels();
  // Every text frame the clients sent, in arrival order.
  std::vector<ReceivedFrame> received() const { return state_->received(); }
  // Every closing handshake after which TCP was held open, in the order the holds ended.
  std::vector<HeldClose> held_closes() const { return state_->held_closes(); }

  // Hooks on the tunnel of a subdomain; false when none is registered.
  bool evict(const std::string& subdomain, const std::string& reason);
  bool close(const std::string& subdomain, std::uint16_t code, const std::string& reason);
  bool drop(const std::string& subdomain);
  bool send_text(const std::string& subdomain, const std::string& text);
  bool send_binary(const std::string& subdomain, const std::string& bytes);

 private:
  template <class F>
  auto on_io_thread(F&& f);
  bool with_link(const std::string& subdomain, std::function<void(TunnelLink&)> act);

  boost::asio::io_context io_;
  std::shared_ptr<RelayState> state_;
  std::uint16_t relay_port_ = 0;
  std::uint16_t public_port_ = 0;
  std::thread thread_;
};

}  // namespace vireon::standin
