// The cloud's answer records: every reader takes any text; the request bodies the client writes
// read back to what was written.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>
#include "cloud/cloud_records.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace json = vireon::json;
  namespace cloud = vireon::cloud;
  (void)json::read<cloud::LoginAck>(input);
  (void)json::read<cloud::VerifyAck>(input);
  (void)json::read<std::vector<cloud::Project>>(input);
  (void)json::read<std::vector<cloud::Endpoint>>(input);
  (void)json::read<cloud::TunnelToken>(input);
  (void)json::read<std::vector<cloud::TunnelToken>>(input);
  if (auto login = json::read<cloud::LoginReq>(input)) {
    auto again = json::read<cloud::LoginReq>(cloud::login_body(*login));
    FUZZ_CHECK(again && again->email == login->email);
  }
  if (auto verify = json::read<cloud::VerifyReq>(input)) {
    auto again = json::read<cloud::VerifyReq>(cloud::verify_body(*verify));
    FUZZ_CHECK(again && again->request_id == verify->request_id && again->code == verify->code);
  }
  return 0;
}
