#pragma once

// libsodium must be initialised before its functions are safe to call. When it cannot be,
// nothing that needs it (signature checks, random names) may go on as if it had been.

#include <string_view>

namespace orvane::updater {

inline constexpr std::string_view kSodiumUnavailable = "the cryptography library could not be initialised";

// True once sodium_init has succeeded; it is tried once per process.
bool sodiumReady();

// Fault injection for the tests: makes sodiumReady report a failed initialisation.
namespace sodium_testing {
void failInitialisation(bool fail);
}  // namespace sodium_testing

}  // namespace orvane::updater
