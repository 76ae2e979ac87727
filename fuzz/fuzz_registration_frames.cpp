// The registration frames, both sides: each frame that reads is written again by its writer and
// reads back to the same values.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "client/registration_frames.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace relay_client = vireon::relay_client;
  if (auto offer = relay_client::read_subdomain_offer(input)) {
    auto again = relay_client::read_subdomain_offer(relay_client::subdomain_offer_text(offer->subdomains));
    FUZZ_CHECK(again && again->subdomains == offer->subdomains);
  }
  if (auto ack = relay_client::read_register_ack(input)) {
    auto again = relay_client::read_register_ack(relay_client::register_ack_text(ack->subdomain, ack->url));
    FUZZ_CHECK(again && again->subdomain == ack->subdomain && again->url == ack->url);
  }
  if (auto request = relay_client::read_register_request(input)) {
    auto again =
        relay_client::read_register_request(relay_client::register_request_text(request->token, request->subdomain));
    FUZZ_CHECK(again && again->token == request->token && again->subdomain == request->subdomain);
  }
  if (auto pick = relay_client::read_subdomain_pick(input)) {
    auto again = relay_client::read_subdomain_pick(relay_client::subdomain_pick_text(pick->subdomain));
    FUZZ_CHECK(again && again->subdomain == pick->subdomain);
  }
  return 0;
}
