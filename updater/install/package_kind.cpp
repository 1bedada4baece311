/*
 * Recognises an update package by its leading bytes: the zip signatures first, then the two-byte
 * `MZ`, then the eight-byte compound-file signature, and an error text for everything else. Just
 * the prefix is compared, so a match does not show that the rest is intact.
 */
#include "updater/install/package_kind.hpp"

#include <algorithm>
#include <array>

#include "updater/install/messages.hpp"

namespace orvane::updater {
namespace {

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
  // The size test has to come first: std::equal walks the whole prefix and would read past a
  // shorter span, such as the single byte `M` held against `MZ`.
  return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool isZip(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K') {
    const std::uint8_t a = bytes[2];
    const std::uint8_t b = bytes[3];
    if ((a == 3 && b == 4) || (a == 5 && b == 6) || (a == 7 && b == 8)) return true;
  }
  // Archives split for spanning carry this marker in front of the first local header.
  return startsWith(bytes, std::array<std::uint8_t, 8>{'P', 'K', '0', '0', 'P', 'K', 3, 4});
}

}  // namespace

std::expected<PackageKind, std::string> classifyPackage(std::span<const std::uint8_t> bytes) {
  if (isZip(bytes)) return PackageKind::ZipArchive;
  if (startsWith(bytes, std::array<std::uint8_t, 2>{'M', 'Z'})) return PackageKind::NsisInstaller;
  if (startsWith(bytes, std::array<std::uint8_t, 8>{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
    return PackageKind::WindowsInstaller;
  }
  return std::unexpected(std::string(install_text::kInvalidFormat));
}

}  // namespace orvane::updater
