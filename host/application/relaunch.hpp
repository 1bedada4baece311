#pragma once
// Starting the program again: the running image's own path and a detached successor.

#include <expected>
#include <string>
#include <vector>

namespace orvane::host {

// Starts `program` with `arguments` (not including the program name), without a shell,
// inheriting environment and working directory; does not wait for it. On Linux it inherits
// the standard descriptors 0-2 and no other; on Windows no handle at all, and the arguments
// reach it through a command line quoted for the usual splitting.
std::expected<void, std::string> spawnDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace orvane::host
