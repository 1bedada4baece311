#pragma once

// libsodium must be initialized before its functions are safe to call. When it cannot be,
// nothing that needs it (signature checks, random names) may go on as if it had been.

#include <string_view>

namespace orvane::updater {

inline constexpr std::string_view kSodiumUnavailable = "the cryptography library could not be initialized";

// True once sodium_init has succeeded; it is tried once per process.
bool sodiumReady();

// Fault injection for the tests: makes sodiumReady report a failed initialization.
namespace sodium_testing {
void failInitialization(bool fail);
}  // namespace sodium_testing

}  // namespace orvane::updater
