#pragma once
// The fixed outside addresses the program names, kept together in one place. Code that talks to
// one of them takes the address as an argument, so tests can point it at local stand-ins.
#include <string_view>

namespace vireon::builtin {

// The cloud API: an https origin, no path, no trailing slash (20 characters).
inline constexpr std::string_view kCloudApiUrl = "https://vireon.cloud";
static_assert(kCloudApiUrl.size() == 20);
// The cloud service's web site host, named in messages that send the user there.
inline constexpr std::string_view kCloudWebHost = "app.vireon.cloud";
// The relay service's origin; not changeable at run time. A build for trying the tunnel on one
// machine may name the stand-in relay instead (CMake: -DVIREON_RELAY_URL=http://127.0.0.1:PORT).
#ifdef VIREON_RELAY_URL_OVERRIDE
inline constexpr std::string_view kRelayUrl = VIREON_RELAY_URL_OVERRIDE;
#else
inline constexpr std::string_view kRelayUrl = "https://relay.vireon.cloud";
#endif
// A public demonstration MCP server.
inline constexpr std::string_view kDemoServerUrl = "https://demo.vireon.cloud/mcp";

// The local server's address.
inline constexpr std::string_view kListenHost = "127.0.0.1";
inline constexpr unsigned short kListenPort = 7777;
inline constexpr std::string_view kPublicLocalUrl = "http://localhost:7777";

}  // namespace vireon::builtin
