/*
 * Gives host objects random numbers and hands them back as shared pointers, with the mutex held
 * around every access to the map. A caller's pointer keeps its object alive after the entry is
 * removed or the table cleared. The id source also runs under the lock, so it must not call into
 * the same table.
 */
#include "bridge/core/resources.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/random/random.hpp"

namespace orvane::bridge {

std::string invalidResourceIdText(ResourceId id) { return fmt::format("The resource id {} is invalid.", id); }

ResourceId randomResourceId() {
  std::array<std::uint8_t, sizeof(ResourceId)> bytes{};
  random::fillRandomBytes(bytes, "a resource id");
  ResourceId id = 0;
  std::memcpy(&id, bytes.data(), sizeof id);
  return id;
}

ResourceTable::ResourceTable() : ids_(randomResourceId) {}
ResourceTable::ResourceTable(IdSource ids) : ids_(std::move(ids)) {}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  ResourceId id = ids_();
  while (entries_.contains(id)) id = ids_();
  entries_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool ResourceTable::remove(ResourceId id, const Resource* expected) {
  // Declared before the lock so that it is destroyed after the lock is released: the object's
  // destructor may then use this table without a deadlock.
  std::shared_ptr<Resource> doomed;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.get() != expected) return false;
  doomed = std::move(it->second);
  entries_.erase(it);
  return true;
}

void ResourceTable::clear() {
  // Objects are destroyed outside the lock: a destructor may itself touch a table.
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> doomed;
  {
    std::lock_guard lock(mutex_);
    doomed.swap(entries_);
  }
}

}  // namespace orvane::bridge
