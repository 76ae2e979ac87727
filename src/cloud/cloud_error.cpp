#include "cloud/cloud_error.hpp"

#include <fmt/format.h>

namespace vireon::cloud {

std::string display_cloud_error(const CloudError& error) {
  if (error.is_network()) return "network error: " + error.network_error;
  return fmt::format("HTTP {}: {}", error.status, error.body);
}

}  // namespace vireon::cloud
