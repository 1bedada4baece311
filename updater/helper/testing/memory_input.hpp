#pragma once

// Test helpers: the helper's input from memory, delivered `step` bytes at a time at most,
// as a pipe may deliver it.

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "updater/helper/frame.hpp"

namespace orvane::updater::testing {

inline ReadSome memoryInput(std::string input, std::size_t step = std::numeric_limits<std::size_t>::max()) {
  auto offset = std::make_shared<std::size_t>(0);
  return [input = std::move(input), step,
          offset](std::span<std::uint8_t> into) -> std::expected<std::size_t, std::string> {
    const std::size_t n = std::min({step, into.size(), input.size() - *offset});
    std::memcpy(into.data(), input.data() + *offset, n);
    *offset += n;
    return n;
  };
}

}  // namespace orvane::updater::testing
