#pragma once
// Which cloud API the sign-in calls go to.
#include <string>

namespace vireon::cloud {

inline constexpr const char* kCloudUrlVariable = "MCP_VIREON_CLOUD_URL";

// MCP_VIREON_CLOUD_URL when it is set and valid UTF-8, unchanged (an empty value included);
// otherwise the built-in cloud API endpoint. Reads the environment on every call.
std::string cloud_base_url();

}  // namespace vireon::cloud
