#pragma once

// What the update helper sets before it does anything else. It runs as root with whatever
// process state its caller left behind, and the package manager inherits all of it: a low
// file-size, open-files or address-space limit, a short CPU-time limit, a blocked or ignored
// signal or an armed timer could end dpkg as root half-way through unpacking and leave a
// half-installed package. None of it is the caller's to choose.

#include <expected>
#include <string>

namespace orvane::updater {

// Resource limits as the kernel gives its first process, the working folder `/`, umask
// 022, no interval timer, niceness 0, every signal's default disposition and an empty
// signal mask. Stops at the first step that fails and says which. Raising a hard limit
// needs root's right to do so; where even root lacks it, a hard limit below what the
// system's first process has is a failure.
std::expected<void, std::string> startFromCleanSlate();

}  // namespace orvane::updater
