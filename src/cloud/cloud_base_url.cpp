#include "cloud/cloud_base_url.hpp"

#include <cstdlib>

#include "core/builtin_settings.hpp"
#include "forwarding/preview.hpp"

namespace vireon::cloud {

std::string cloud_base_url() {
  const char* value = std::getenv(kCloudUrlVariable);
  if (value != nullptr && forwarding::is_strict_utf8(value)) return value;
  return std::string(builtin::kCloudApiUrl);
}

}  // namespace vireon::cloud
