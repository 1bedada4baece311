// orvane-terminal-update-helper --update|--downgrade
// Installs the update on standard input (see frame.hpp) as root. Started by the program,
// through pkexec unless the program runs as root; any local user may start it, so it
// believes nothing its caller says that the signature does not vouch for. Prints one line:
// what it installed, or why it installed nothing. Exit status 0 when installed, 1 when
// refused or failed, 2 for a wrong command line (never 126 or 127, which pkexec uses).

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <span>
#include <string>

#include <fmt/format.h>

#include "updater/helper/clean_slate.hpp"
#include "updater/helper/helper.hpp"
#include "updater/helper/messages.hpp"

namespace {

using namespace orvane::updater;

int finish(int status, const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  return status;
}

std::expected<std::size_t, std::string> readStandardInput(std::span<std::uint8_t> into) {
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(fmt::format(helper_text::kMalformedInput, std::strerror(errno)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: nothing of the caller's process state reaches the package manager.
  // Descriptors the caller left open are not handed on either.
  const auto cleanSlate = startFromCleanSlate();
  ::close_range(3, ~0U, 0);
  if (argc != 2 || !helperModeOf(argv[1])) return finish(2, std::string(helper_text::kUsage));
  const HelperMode mode = *helperModeOf(argv[1]);
  if (::geteuid() != 0) return finish(1, std::string(helper_text::kNotRoot));
  if (!cleanSlate) return finish(1, cleanSlate.error());

  HelperSettings settings;
  settings.publicKey = ORVANE_HELPER_PUBKEY;
  settings.packageName = ORVANE_HELPER_PACKAGE;
  settings.workFolder = "/var/lib/" ORVANE_HELPER_PACKAGE;
  // The tools get this environment and nothing of the caller's.
  settings.runner = makeProcessRunner(16 * 1024, std::vector<std::string>{
                                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                     "HOME=/root",
                                                     "LC_ALL=C",
                                                     "DEBIAN_FRONTEND=noninteractive",
                                                     "APT_LISTCHANGES_FRONTEND=none",
                                                 });

  auto installed = runUpdateHelper(mode, readStandardInput, settings);
  if (!installed) return finish(1, installed.error());
  return finish(0, fmt::format(helper_text::kInstalled, settings.packageName, *installed));
}
