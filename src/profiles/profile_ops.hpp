#pragma once
// The five load-change-save cycles behind the profile routes. Each loads the store, applies
// ensure_default_profile, checks (every refusal comes before the save), changes, saves and gives
// the answer. Callers serialise the cycles (one lock across each) so none loses another's change.
#include <string>
#include <string_view>

#include "log/log.hpp"
#include "profiles/profile.hpp"
#include "profiles/requests.hpp"
#include "storage/store.hpp"

namespace vireon::profiles {

// What every cycle needs besides its request.
struct CycleContext {
  std::string_view demo_server_url;
  log::SpanRef span;
};

storage::StoreResult<ProfilesFile> list_profiles_cycle(const CycleContext& ctx);
storage::StoreResult<Profile> create_profile_cycle(const CycleContext& ctx, const CreateProfileReq& req);
storage::StoreResult<Profile> update_profile_cycle(const CycleContext& ctx, const std::string& id,
                                                   const UpdateProfileReq& req);
storage::StoreStatus delete_profile_cycle(const CycleContext& ctx, const std::string& id);
storage::StoreResult<ProfilesFile> activate_profile_cycle(const CycleContext& ctx, const std::string& id);

}  // namespace vireon::profiles
