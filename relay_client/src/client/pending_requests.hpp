#pragma once
// The relay session's map from request id to the cancellation token of the task serving it. Many
// tasks insert and remove at once; each operation locks only the shard that holds its key.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "sync/cancellation_token.hpp"

namespace vireon::relay_client {

class PendingRequests {
 public:
  // Stores the token under id, replacing (without setting) any token stored there.
  void insert(const std::string& id, sync::CancellationToken token);
  // Removes and gives the token stored under id, if any.
  std::optional<sync::CancellationToken> remove(const std::string& id);
  bool contains(const std::string& id) const;
  std::size_t size() const;

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, sync::CancellationToken> tokens;
  };
  Shard& shard(const std::string& id);
  const Shard& shard(const std::string& id) const;
  std::array<Shard, kShards> shards_;
};

}  // namespace vireon::relay_client
