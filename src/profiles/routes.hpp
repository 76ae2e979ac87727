#pragma once
// The profile routes: GET, POST /api/vireon/profiles; PUT, DELETE /api/vireon/profiles/{id};
// POST /api/vireon/profiles/{id}/activate. Every request runs one load-change-save cycle of
// profiles.json while it holds the profile lock, so concurrent requests never lose each other's
// changes.
#include <string>

#include "core/builtin_settings.hpp"
#include "http/router.hpp"
#include "sync/rw_lock.hpp"

namespace vireon::profiles {

// Held (for writing) across each cycle. Make one per router; copies share it.
struct ProfileCycles {};
using ProfileLock = sync::RwLock<ProfileCycles>;

// Adds rows 16 to 18 of the route table, in order.
void register_profile_routes(http::Router& router, ProfileLock lock,
                             std::string demo_server_url = std::string(builtin::kDemoServerUrl));

}  // namespace vireon::profiles
