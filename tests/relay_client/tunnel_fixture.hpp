#pragma once
// Test support: a stand-in relay, a tunnel client connected to it through tunnel_connect, the local
// server played by a scripted client, and a terminal made of pipes.
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "client/tunnel_connect.hpp"
#include "client_runtime.hpp"
#include "scripted_local_client.hpp"
#include "standin_relay.hpp"

namespace vireon::relay_client::test {

inline standin::Options accepting(std::string token) {
  standin::Options o;
  o.tokens = {std::move(token)};
  return o;
}

class TunnelFixture {
 public:
  static constexpr const char* kToken = "secret-token";

  // terminal_input: what the prompt will read from standard input.
  explicit TunnelFixture(standin::Options options = accepting(kToken), const std::string& terminal_input = "")
      : relay_(std::move(options)),
        local_(std::make_shared<ScriptedLocalClient>(runtime_.io().get_executor())),
        terminal_(terminal_input) {}
  // The client's tasks stop before anything they call back into goes away.
  ~TunnelFixture() { runtime_.shutdown(); }

  // Connects through tunnel_connect; the public URL or the failure text.
  Expected<std::string, std::string> connect(std::optional<std::string> subdomain, std::string token = kToken,
                                             std::chrono::milliseconds head_timeout = kHeadTimeout,
                                             std::shared_ptr<LocalHttpClient> client = nullptr,
                                             std::uint16_t local_port = 4321) {
    TunnelOptions options;
    options.terminal = terminal_.terminal();
    options.head_timeout = head_timeout;
    options.closing_timeout = closing_timeout;
    options.http_client = client ? std::move(client) : local_;
    return runtime_.run(tunnel_connect(
        base_url.empty() ? relay_.relay_url() : base_url, std::move(token), std::move(subdomain), local_port,
        [this](const std::string& url) {
          std::lock_guard lock(mutex_);
          connected_urls_.push_back(url);
        },
        [this](bool evicted) {
          closed_calls_++;
          closed_.set_value(evicted);
        },
        std::move(options)));
  }

  // on_closed's value, waiting for it; none when it was not called in time.
  std::optional<bool> closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (closed_future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return closed_future_.get();
  }
  int closed_calls() const { return closed_calls_.load(); }
  std::vector<std::string> connected_urls() {
    std::lock_guard lock(mutex_);
    return connected_urls_;
  }
  // The texts the client sent for one exchange (by its id), in order.
  std::vector<std::string> frames_for(const std::string& id) const;

  // The relay base URL tunnel_connect is given; empty: the stand-in's own.
  std::string base_url;
  // How long the client waits for the relay to close TCP after a closing handshake.
  std::chrono::milliseconds closing_timeout = kClosingTimeout;

  ClientRuntime runtime_;
  standin::StandinRelay relay_;
  std::shared_ptr<ScriptedLocalClient> local_;
  PipeTerminal terminal_;

 private:
  std::mutex mutex_;
  std::vector<std::string> connected_urls_;
  std::atomic<int> closed_calls_{0};
  std::promise<bool> closed_;
  std::future<bool> closed_future_ = closed_.get_future();
};

}  // namespace vireon::relay_client::test
