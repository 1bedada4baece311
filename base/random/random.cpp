#include "base/random/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvane::random {

void fillRandomBytes(std::span<std::uint8_t> out, std::string_view what) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "the operating system's random source failed; cannot create %.*s\n",
                   static_cast<int>(what.size()), what.data());
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace orvane::random
