#include "updater/decision/installer_kind.hpp"

#ifndef ORVANE_PACKAGE_FORMAT_ENDING
#error "ORVANE_PACKAGE_FORMAT_ENDING must be defined by the build"
#endif

namespace orvane::updater {

// The marker is a writable array with external linkage so that it lands in the data
// section as one contiguous text that packaging can find by its prefix and rewrite. It is
// read through a volatile pointer so the compiler cannot fold the compiled-in ending into
// the code that inspects it.
extern "C" {
extern char orvanePackageFormatMarker[];
char orvanePackageFormatMarker[] = "__ORVANE_PACKAGE_FORMAT_" ORVANE_PACKAGE_FORMAT_ENDING;
}

static_assert(sizeof("__ORVANE_PACKAGE_FORMAT_" ORVANE_PACKAGE_FORMAT_ENDING) == kPackageFormatMarkerLength + 1,
              "ORVANE_PACKAGE_FORMAT must be exactly three characters");

InstallerKind installerKindFromMarker(std::string_view marker) {
  if (marker.size() != kPackageFormatMarkerLength) return InstallerKind::unknown;
  const std::string_view ending = marker.substr(kPackageFormatMarkerLength - 3);
  if (ending == "DEB") return InstallerKind::deb;
  if (ending == "RPM") return InstallerKind::rpm;
  if (ending == "APP") return InstallerKind::appImage;
  if (ending == "MSI") return InstallerKind::msi;
  if (ending == "NSS") return InstallerKind::nsis;
  return InstallerKind::unknown;
}

std::string packageFormatMarker() {
  const volatile char* source = orvanePackageFormatMarker;
  std::string out;
  // Packaging may write a shorter text followed by a terminator; stop there so the length
  // check sees what was written.
  for (std::size_t i = 0; i < kPackageFormatMarkerLength; ++i) {
    const char c = source[i];
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

InstallerKind currentInstallerKind() { return installerKindFromMarker(packageFormatMarker()); }

std::string_view installerKindName(InstallerKind kind) {
  return installerKindKeyName(kind).value_or("unknown");
}

std::string_view updateTargetOf(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::deb:
    case InstallerKind::rpm:
    case InstallerKind::appImage: return "linux";
    case InstallerKind::msi:
    case InstallerKind::nsis:
    case InstallerKind::unknown: break;
  }
  return "windows";
}

std::optional<std::string_view> installerKindKeyName(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::deb: return "deb";
    case InstallerKind::rpm: return "rpm";
    case InstallerKind::appImage: return "appimage";
    case InstallerKind::msi: return "msi";
    case InstallerKind::nsis: return "nsis";
    case InstallerKind::unknown: break;
  }
  return std::nullopt;
}

}  // namespace orvane::updater
