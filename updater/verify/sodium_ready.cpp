#include "updater/verify/sodium_ready.hpp"

#include <sodium.h>

#include <atomic>

namespace orvane::updater {

namespace {
std::atomic<bool> failing{false};
}  // namespace

bool sodiumReady() {
  // sodium_init is idempotent, but calling it once keeps the hot path free of its lock.
  static const bool initialized = sodium_init() >= 0;
  return initialized && !failing.load();
}

namespace sodium_testing {
void failInitialization(bool fail) { failing.store(fail); }
}  // namespace sodium_testing

}  // namespace orvane::updater
