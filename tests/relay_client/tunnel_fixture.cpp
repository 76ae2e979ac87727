#include "tunnel_fixture.hpp"

#include "client/tunnel_message.hpp"

namespace vireon::relay_client::test {

std::vector<std::string> TunnelFixture::frames_for(const std::string& id) const {
  std::vector<std::string> out;
  for (const auto& f : relay_.received()) {
    auto m = deserialize_tunnel_message(f.text);
    if (!m) continue;
    std::visit(
        [&](const auto& v) {
          if (v.id == id) out.push_back(f.text);
        },
        *m);
  }
  return out;
}

}  // namespace vireon::relay_client::test
