#include "cloud/cloud_base_url.hpp"

#include <cstdlib>

#include "core/builtin_settings.hpp"
#include "core/utf8.hpp"

namespace vireon::cloud {

std::string cloud_base_url() {
  const char* value = std::getenv(kCloudUrlVariable);
  if (value != nullptr && is_valid_utf8(value)) return value;
  return std::string(builtin::kCloudApiUrl);
}

}  // namespace vireon::cloud
