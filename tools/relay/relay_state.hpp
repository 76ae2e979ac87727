#pragma once
// What the parts of one stand-in relay share: its options, the registered tunnels by subdomain, and
// a record of every text frame its clients sent and of every held closing (for tests and the log).
//
// Everything but the record runs on the relay's one I/O thread and needs no lock.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin_options.hpp"

namespace vireon::standin {

class TunnelLink;

// A text frame a client sent; subdomain is empty before its registration was acknowledged.
struct ReceivedFrame {
  std::string subdomain;
  std::string text;
};

// A closing handshake after which TCP was held open (Options::hold_after_close): whether the
// client closed the connection during the hold, and how long after the handshake.
struct HeldClose {
  std::optional<std::chrono::milliseconds> client_closed_after;
};

class RelayState {
 public:
  explicit RelayState(Options options) : options_(std::move(options)) {}

  const Options& options() const { return options_; }
  std::uint16_t public_port = 0;

  // The public URL of a subdomain.
  std::string public_url(const std::string& subdomain) const;

  // I/O thread only.
  std::shared_ptr<TunnelLink> find(const std::string& subdomain) const;
  bool claim(const std::string& subdomain, const std::shared_ptr<TunnelLink>& link);  // false: in use
  void release(const std::string& subdomain, const TunnelLink* link);
  std::vector<std::string> subdomains() const;
  std::string next_exchange_id() { return std::to_string(++exchange_counter_); }
  std::string fresh_subdomain() { return "tunnel-" + std::to_string(++subdomain_counter_); }

  // Any thread.
  void record(std::string subdomain, std::string text);
  std::vector<ReceivedFrame> received() const;
  void record_held_close(HeldClose held);
  std::vector<HeldClose> held_closes() const;

 private:
  Options options_;
  std::map<std::string, std::weak_ptr<TunnelLink>> links_;
  std::uint64_t exchange_counter_ = 0;
  std::uint64_t subdomain_counter_ = 0;
  mutable std::mutex record_mutex_;
  std::vector<ReceivedFrame> received_;
  std::vector<HeldClose> held_closes_;
};

}  // namespace vireon::standin
