// The registration frames, both sides: each frame that reads is written again by its writer and
// reads back to the same values.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "client/registration_frames.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace relay = vireon::relay;
  if (auto offer = relay::read_subdomain_offer(input)) {
    auto again = relay::read_subdomain_offer(relay::subdomain_offer_text(offer->subdomains));
    FUZZ_CHECK(again && again->subdomains == offer->subdomains);
  }
  if (auto ack = relay::read_register_ack(input)) {
    auto again = relay::read_register_ack(relay::register_ack_text(ack->subdomain, ack->url));
    FUZZ_CHECK(again && again->subdomain == ack->subdomain && again->url == ack->url);
  }
  if (auto request = relay::read_register_request(input)) {
    auto again = relay::read_register_request(relay::register_request_text(request->token, request->subdomain));
    FUZZ_CHECK(again && again->token == request->token && again->subdomain == request->subdomain);
  }
  if (auto pick = relay::read_subdomain_pick(input)) {
    auto again = relay::read_subdomain_pick(relay::subdomain_pick_text(pick->subdomain));
    FUZZ_CHECK(again && again->subdomain == pick->subdomain);
  }
  return 0;
}
