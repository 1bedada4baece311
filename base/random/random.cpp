#include "base/random/random.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#ifdef _WIN32
// base/ stays free of window-system headers (tools/layers); this one documented export of
// bcrypt.dll is all the module needs of them.
extern "C" __declspec(dllimport) long __stdcall BCryptGenRandom(void* algorithm, unsigned char* buffer,
                                                                unsigned long count, unsigned long flags);
#else
#include <sys/random.h>

#include <cerrno>
#endif

namespace orvane::random {

namespace {

[[noreturn]] void sourceFailed(std::string_view what) {
  std::fprintf(stderr, "the operating system's random source failed; cannot create %.*s\n",
               static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

void fillRandomBytes(std::span<std::uint8_t> out, std::string_view what) {
  std::size_t filled = 0;
  while (filled < out.size()) {
#ifdef _WIN32
    // The system's preferred generator (no algorithm handle to open); a call takes at most
    // ULONG bytes.
    constexpr unsigned long kUseSystemPreferredRng = 0x00000002;
    const std::size_t chunk = std::min<std::size_t>(out.size() - filled, std::numeric_limits<unsigned long>::max());
    if (BCryptGenRandom(nullptr, out.data() + filled, static_cast<unsigned long>(chunk), kUseSystemPreferredRng) < 0)
      sourceFailed(what);
    filled += chunk;
#else
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      sourceFailed(what);
    }
    filled += static_cast<std::size_t>(n);
#endif
  }
}

}  // namespace orvane::random
