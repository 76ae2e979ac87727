#include "app/app_state.hpp"

namespace vireon::app {

AppState make_app_state(storage::Config config, std::optional<std::filesystem::path> tests_dir_override) {
  return AppState{
      sync::RwLock<storage::Config>(std::move(config)),
      sync::RwLock<tunnel::TunnelSlot>(tunnel::TunnelSlot{}),
      sync::BroadcastSender<tunnel::TunnelEvent>(kEventCapacity),
      std::move(tests_dir_override),
  };
}

}  // namespace vireon::app
