// TunnelMessage frames: a frame that reads is written in the compact form, which reads back to
// the same message and writes the same text again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "client/tunnel_message.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto message = vireon::relay_client::deserialize_tunnel_message(input);
  if (!message) {
    FUZZ_CHECK(!message.error().empty());
    return 0;
  }
  auto text = vireon::relay_client::serialize_tunnel_message(*message);
  auto again = vireon::relay_client::deserialize_tunnel_message(text);
  FUZZ_CHECK(again && *again == *message);
  FUZZ_CHECK(vireon::relay_client::serialize_tunnel_message(*again) == text);
  return 0;
}
