#pragma once
// Secret-grade random bytes from the operating system, for values a page must not be able to
// guess (the invoke key, resource ids).

#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::random {

// Fills `out` from the operating system's random source. Without one the program cannot make
// values nobody can guess, and running on with guessable ones would be worse than stopping:
// it then writes "the operating system's random source failed; cannot create <what>" to
// standard error and aborts.
void fillRandomBytes(std::span<std::uint8_t> out, std::string_view what);

}  // namespace orvane::random
