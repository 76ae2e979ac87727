/*
 * Each id goes by its std::hash modulo 16 to one of 16 shards, each a map guarded by its own
 * mutex. insert, remove and contains lock only that shard.
 */
#include "client/pending_requests.hpp"

#include <functional>

namespace vireon::relay_client {

PendingRequests::Shard& PendingRequests::shard(const std::string& id) {
  return shards_[std::hash<std::string>{}(id) % kShards];
}
const PendingRequests::Shard& PendingRequests::shard(const std::string& id) const {
  return shards_[std::hash<std::string>{}(id) % kShards];
}

void PendingRequests::insert(const std::string& id, sync::CancellationToken token) {
  auto& s = shard(id);
  std::lock_guard lock(s.mutex);
  s.tokens.insert_or_assign(id, std::move(token));
}

std::optional<sync::CancellationToken> PendingRequests::remove(const std::string& id) {
  auto& s = shard(id);
  std::lock_guard lock(s.mutex);
  auto it = s.tokens.find(id);
  if (it == s.tokens.end()) return std::nullopt;
  // The token is moved out before erase, because erase destroys the stored element.
  sync::CancellationToken token = std::move(it->second);
  s.tokens.erase(it);
  return token;
}

bool PendingRequests::contains(const std::string& id) const {
  const auto& s = shard(id);
  std::lock_guard lock(s.mutex);
  return s.tokens.count(id) != 0;
}

// The shards are locked one after another, so under concurrent changes the total may match no
// single moment.
std::size_t PendingRequests::size() const {
  std::size_t n = 0;
  for (const auto& s : shards_) {
    std::lock_guard lock(s.mutex);
    n += s.tokens.size();
  }
  return n;
}

}  // namespace vireon::relay_client
