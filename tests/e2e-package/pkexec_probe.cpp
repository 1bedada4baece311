// Hands a package to the update helper the way the updater does, from the user who runs it:
//   pkexec_probe PACKAGE.deb SIGNATURE RELEASE [--downgrade]
// SIGNATURE is a file holding the base64 signature text as a manifest carries it; RELEASE
// is the manifest's version. Prints "installed" or the updater's error text and exits 0
// or 1. The pkexec test runs it as an unprivileged user, so the helper is reached through
// pkexec and polkit.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "updater/helper/client.hpp"

namespace {

std::string readWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const bool downgrade = argc == 5 && std::string_view(argv[4]) == "--downgrade";
  if (argc != 4 && !downgrade) {
    std::fprintf(stderr, "usage: %s PACKAGE.deb SIGNATURE RELEASE [--downgrade]\n", argv[0]);
    return 2;
  }
  const std::string package = readWhole(argv[1]);
  std::string signature = readWhole(argv[2]);
  while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) signature.pop_back();
  const orvane::updater::HelperRequest request{
      {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()},
      signature,
      argv[3],
      downgrade ? orvane::updater::HelperMode::Downgrade : orvane::updater::HelperMode::Update};
  auto system = orvane::updater::realDebianSystem();
  auto installed = orvane::updater::installThroughHelper(request, system);
  if (!installed) {
    std::printf("%s\n", installed.error().c_str());
    return 1;
  }
  std::printf("installed\n");
  return 0;
}
