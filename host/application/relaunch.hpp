#pragma once
// Starting the program again: the running image's own path and a detached successor.

#include <expected>
#include <string>
#include <vector>

namespace orvane::host {

// Starts `program` with `arguments` (not including the program name), without a shell,
// inheriting environment, working directory and the standard handles 0-2 (no other
// descriptor); does not wait for it.
std::expected<void, std::string> spawnDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace orvane::host
