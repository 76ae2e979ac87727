#pragma once
// How a stand-in relay behaves: the tokens it accepts, the subdomains it offers, its ports, and
// (for tests) frames it sends before its acknowledgement.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vireon::standin {

// Close codes the stand-in uses when it refuses a registration.
inline constexpr std::uint16_t kCloseBadToken = 4001;
inline constexpr std::uint16_t kCloseSubdomainRefused = 4003;
inline constexpr std::uint16_t kCloseBadRegistration = 1008;  // policy violation
// The relay's eviction code.
inline constexpr std::uint16_t kCloseEvicted = 4002;

// Options::hold_after_close for a relay that waits for the client to close TCP.
inline constexpr std::chrono::milliseconds kHoldForever = std::chrono::milliseconds::max();

// One thing the stand-in does between reading the registration and answering it, so that tests can
// play a relay that misbehaves in a chosen way.
struct ScriptStep {
  enum class Kind { Text, Binary, Ping, Close, CloseWithoutCode, Drop, Pause };
  Kind kind = Kind::Text;
  std::string text;        // Text/Binary: the payload; Close: the reason
  std::uint16_t code = 0;  // Close
  std::chrono::milliseconds pause{0};

  static ScriptStep send_text(std::string t) { return {Kind::Text, std::move(t), 0, {}}; }
  static ScriptStep send_binary(std::string t) { return {Kind::Binary, std::move(t), 0, {}}; }
  static ScriptStep ping() { return {Kind::Ping, {}, 0, {}}; }
  static ScriptStep close(std::uint16_t c, std::string reason) { return {Kind::Close, std::move(reason), c, {}}; }
  static ScriptStep close_without_code() { return {Kind::CloseWithoutCode, {}, 0, {}}; }
  static ScriptStep drop() { return {Kind::Drop, {}, 0, {}}; }
  static ScriptStep wait(std::chrono::milliseconds d) { return {Kind::Pause, {}, 0, d}; }
};

struct Options {
  // Tokens that may register; any other is refused with kCloseBadToken "invalid tunnel token".
  std::vector<std::string> tokens;
  // When set, every registration is answered with this offer, and the client's pick must be allowed
  // by one of its entries. When not set, the requested subdomain is used, or a fresh name when none
  // (or an empty one) was requested.
  std::optional<std::vector<std::string>> offer;
  std::uint16_t relay_port = 0;   // WebSocket registration, 127.0.0.1
  std::uint16_t public_port = 0;  // public HTTP, 127.0.0.1
  // Test hooks: steps played after the registration request was read and accepted, before the
  // offer; and a text sent in place of the acknowledgement the stand-in would write.
  std::vector<ScriptStep> before_answer;
  std::optional<std::string> ack_text;
  // Test hook: texts sent right after the acknowledgement, before anything else.
  std::vector<std::string> after_ack;
  // Test hook: after every closing handshake (a refused registration, an eviction, a close) TCP
  // stays open this long, or until the client closes it, instead of being closed at once. With
  // kHoldForever the client has to close it (the WebSocket layer's own 30-second limit on a closing
  // handshake still applies).
  std::chrono::milliseconds hold_after_close{0};
  // Test hook: every text frame received from a tunnel client is kept for received(). Off for long
  // runs (the command-line tool, the benchmark), which would otherwise keep every byte tunnelled.
  bool record_frames = true;
};

}  // namespace vireon::standin
