#pragma once
// Ids of proxied and forwarded requests.
#include <string>

namespace vireon::forwarding {

// A random (version 4) UUID in its 36-character lower-case hyphenated form.
std::string make_request_id();

}  // namespace vireon::forwarding
