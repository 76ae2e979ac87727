#include "client/registration_url.hpp"

namespace vireon::relay_client {

std::string registration_url(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  if (base.starts_with("ws://") || base.starts_with("wss://")) {
    url = base;
  } else if (base.starts_with("https://")) {
    url = "wss://";
    url += base.substr(8);
  } else if (base.starts_with("http://")) {
    url = "ws://";
    url += base.substr(7);
  } else {
    url = "wss://";
    url += base;
  }
  url += "/_tunnel/register";
  return url;
}

}  // namespace vireon::relay_client
