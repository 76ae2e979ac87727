// profiles.json and the profile request bodies: a file that reads is written in the file's form
// and reads back equal; the request bodies and white-space trimming never misbehave.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include "fuzz/fuzz_check.hpp"
#include "json/decode.hpp"
#include "profiles/profile.hpp"
#include "profiles/requests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace json = vireon::json;
  namespace profiles = vireon::profiles;
  if (auto file = json::read<profiles::ProfilesFile>(input)) {
    auto pretty = profiles::profiles_file_pretty(*file);
    auto again = json::read<profiles::ProfilesFile>(pretty);
    FUZZ_CHECK(again && *again == *file);
    auto compact = json::read<profiles::ProfilesFile>(profiles::profiles_file_json(*file));
    FUZZ_CHECK(compact && *compact == *file);
  }
  (void)json::read<profiles::CreateProfileReq>(input);
  (void)json::read<profiles::UpdateProfileReq>(input);
  auto trimmed = profiles::trim_white_space(input);
  FUZZ_CHECK(input.find(trimmed) != std::string_view::npos);
  FUZZ_CHECK(profiles::trim_white_space(trimmed) == trimmed);
  return 0;
}
