#pragma once
// The state every route handler receives. Built once at start-up; a copy shares the two locks
// and the event channel (they are shared handles) and copies the tests directory override.
#include <filesystem>
#include <optional>

#include "storage/config.hpp"
#include "sync/broadcast.hpp"
#include "sync/rw_lock.hpp"
#include "tunnel/tunnel_types.hpp"

namespace vireon::app {

inline constexpr std::size_t kEventCapacity = 256;

struct AppState {
  sync::RwLock<storage::Config> config;
  sync::RwLock<tunnel::TunnelSlot> tunnel;
  sync::BroadcastSender<tunnel::TunnelEvent> events;
  std::optional<std::filesystem::path> tests_dir_override;
};

// The configuration lock holding `config`, then the empty tunnel lock, then the event channel.
AppState make_app_state(storage::Config config, std::optional<std::filesystem::path> tests_dir_override);

}  // namespace vireon::app
