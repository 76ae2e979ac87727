/*
 * Keeps the tunnel registry and the records. links_ holds weak pointers, so a tunnel whose
 * TunnelLink is gone counts as free without being erased. The registry members run unlocked on the
 * I/O thread, while the two records sit behind record_mutex_ for any thread.
 */
#include "relay_state.hpp"

namespace vireon::standin {

std::string RelayState::public_url(const std::string& subdomain) const {
  return "http://" + subdomain + ".localhost:" + std::to_string(public_port);
}

std::shared_ptr<TunnelLink> RelayState::find(const std::string& subdomain) const {
  auto it = links_.find(subdomain);
  return it == links_.end() ? nullptr : it->second.lock();
}

// An expired entry counts as free here and is overwritten.
bool RelayState::claim(const std::string& subdomain, const std::shared_ptr<TunnelLink>& link) {
  if (find(subdomain)) return false;
  links_[subdomain] = link;
  return true;
}

void RelayState::release(const std::string& subdomain, const TunnelLink* link) {
  auto it = links_.find(subdomain);
  if (it == links_.end()) return;
  auto current = it->second.lock();
  // A release from a link that no longer holds the entry leaves it alone; only an expired entry or
  // this link's own is erased.
  if (!current || current.get() == link) links_.erase(it);
}

std::vector<std::string> RelayState::subdomains() const {
  std::vector<std::string> out;
  // Expired entries are skipped but stay in the map.
  for (const auto& [name, link] : links_)
    if (!link.expired()) out.push_back(name);
  return out;
}

void RelayState::record(std::string subdomain, std::string text) {
  std::lock_guard lock(record_mutex_);
  received_.push_back({std::move(subdomain), std::move(text)});
}

std::vector<ReceivedFrame> RelayState::received() const {
  // The caller gets a copy taken under the lock, so later records never change it.
  std::lock_guard lock(record_mutex_);
  return received_;
}

void RelayState::record_held_close(HeldClose held) {
  std::lock_guard lock(record_mutex_);
  held_closes_.push_back(held);
}

std::vector<HeldClose> RelayState::held_closes() const {
  std::lock_guard lock(record_mutex_);
  return held_closes_;
}

}  // namespace vireon::standin
