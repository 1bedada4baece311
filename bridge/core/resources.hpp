#pragma once
// Tables of host objects that a page refers to by number (an update found by a check,
// downloaded bytes). One table per web view, one per window and one for the application.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvane::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

std::string invalidResourceIdText(ResourceId id);

class ResourceTable {
 public:
  // Draws ids from the operating system's random source unless a test gives its own.
  using IdSource = std::function<ResourceId()>;
  ResourceTable();
  explicit ResourceTable(IdSource ids);

  ResourceId add(std::shared_ptr<Resource> resource);

  // The object under `id` if it exists and is a T; otherwise "The resource id {} is invalid.".
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(ResourceId id) const {
    auto any = find(id);
    if (auto typed = std::dynamic_pointer_cast<T>(any)) return typed;
    return std::unexpected(invalidResourceIdText(id));
  }

  std::size_t size() const;
  void clear();
  // Removes the entry under `id` only while it still holds `expected`, so a stale id never
  // removes an object that later took its place. True when it was removed.
  bool remove(ResourceId id, const Resource* expected);

 private:
  std::shared_ptr<Resource> find(ResourceId id) const;

  IdSource ids_;
  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, std::shared_ptr<Resource>> entries_;
};

// Four bytes from the operating system's cryptographic random source.
ResourceId randomResourceId();

}  // namespace orvane::bridge
