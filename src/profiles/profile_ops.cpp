#include "profiles/profile_ops.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "profiles/profile_store.hpp"

namespace vireon::profiles {
namespace {

using storage::StoreError;

StoreError bad_request(std::string message) { return {StoreError::Kind::BadRequest, std::move(message)}; }
StoreError not_found(const std::string& id) {
  return {StoreError::Kind::NotFound, fmt::format("profile `{}` not found", id)};
}

struct Cycle {
  LoadedProfiles loaded;
  ProfilesFile file;
};

Cycle begin(const CycleContext& ctx) {
  Cycle c{load_profiles_checked(), {}};
  c.file = ensure_default_profile(c.loaded.file, ctx.demo_server_url);
  return c;
}

storage::StoreStatus finish(const CycleContext& ctx, const Cycle& c) {
  if (auto s = save_profiles_after_load(c.loaded, c.file, ctx.span); !s)
    return unexpected(storage::internal_error(s.error()));
  return Ok{};
}

Profile* find(ProfilesFile& file, const std::string& id) {
  auto it = std::find_if(file.profiles.begin(), file.profiles.end(), [&](const Profile& p) { return p.id == id; });
  return it == file.profiles.end() ? nullptr : &*it;
}

}  // namespace

storage::StoreResult<ProfilesFile> list_profiles_cycle(const CycleContext& ctx) {
  auto c = begin(ctx);
  if (auto s = finish(ctx, c); !s) return unexpected(std::move(s).error());
  return std::move(c.file);
}

storage::StoreResult<Profile> create_profile_cycle(const CycleContext& ctx, const CreateProfileReq& req) {
  auto name = trim_white_space(req.name);
  if (name.empty()) return unexpected(bad_request("name is required"));
  auto c = begin(ctx);
  Profile p{new_profile_id(), std::string(name), std::string(trim_white_space(req.server_url)), req.auth};
  c.file.profiles.push_back(p);
  if (auto s = finish(ctx, c); !s) return unexpected(std::move(s).error());
  return p;
}

storage::StoreResult<Profile> update_profile_cycle(const CycleContext& ctx, const std::string& id,
                                                   const UpdateProfileReq& req) {
  auto c = begin(ctx);
  Profile* p = find(c.file, id);
  if (p == nullptr) return unexpected(not_found(id));
  if (req.name) {
    auto name = trim_white_space(*req.name);
    if (name.empty()) return unexpected(bad_request("name cannot be empty"));
    p->name = name;
  }
  if (req.server_url) p->server_url = trim_white_space(*req.server_url);
  switch (req.auth.kind) {
    case AuthChange::Kind::Keep: break;
    case AuthChange::Kind::Remove: p->auth.reset(); break;
    case AuthChange::Kind::Replace: p->auth = req.auth.value; break;
  }
  Profile answer = *p;
  if (auto s = finish(ctx, c); !s) return unexpected(std::move(s).error());
  return answer;
}

storage::StoreStatus delete_profile_cycle(const CycleContext& ctx, const std::string& id) {
  auto c = begin(ctx);
  if (c.file.profiles.size() <= 1) return unexpected(bad_request("cannot delete the last profile"));
  if (find(c.file, id) == nullptr) return unexpected(not_found(id));
  std::erase_if(c.file.profiles, [&](const Profile& p) { return p.id == id; });
  if (c.file.active_id == id) {
    c.file.active_id = c.file.profiles.empty() ? std::nullopt : std::optional<std::string>(c.file.profiles.front().id);
  }
  return finish(ctx, c);
}

storage::StoreResult<ProfilesFile> activate_profile_cycle(const CycleContext& ctx, const std::string& id) {
  auto c = begin(ctx);
  if (find(c.file, id) == nullptr) return unexpected(not_found(id));
  c.file.active_id = id;
  if (auto s = finish(ctx, c); !s) return unexpected(std::move(s).error());
  return std::move(c.file);
}

}  // namespace vireon::profiles
