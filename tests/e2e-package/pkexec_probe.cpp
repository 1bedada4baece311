// Installs a Debian package the way the updater does, from the user who runs it:
//   pkexec_probe PACKAGE.deb NAME ARCHITECTURE
// Prints "installed" or the updater's error text and exits 0 or 1. The pkexec test runs it
// as an unprivileged user, so the package manager is reached through pkexec and polkit.

#include <cstdio>

#include "updater/install/debian_package.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PACKAGE.deb NAME ARCHITECTURE\n", argv[0]);
    return 2;
  }
  auto system = orvane::updater::realDebianSystem();
  auto installed = orvane::updater::installDebianPackage(argv[1], {argv[2], argv[3], false}, system);
  if (!installed) {
    std::printf("%s\n", installed.error().c_str());
    return 1;
  }
  std::printf("installed\n");
  return 0;
}
