#pragma once
// Runs start-up work on a short-lived thread with a stack of a chosen size.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace orvane::host {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "orvane-context";
inline constexpr const char* kContextThreadFailure = "unable to create thread with 8MiB stack";

// Runs `work` on a new thread with exactly `stackSize` bytes of stack, named `name`, and
// waits for it. Fails with kContextThreadFailure when the thread cannot be created.
std::expected<void, std::string> runOnThread(const std::function<void()>& work,
                                             std::size_t stackSize = kContextStackSize,
                                             const char* name = kContextThreadName);

}  // namespace orvane::host
