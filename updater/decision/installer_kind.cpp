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
  if (marker.size() != kPackageFormatMarkerLength) return InstallerKind::Unknown;
  const std::string_view ending = marker.substr(kPackageFormatMarkerLength - 3);
  if (ending == "DEB") return InstallerKind::Deb;
  if (ending == "RPM") return InstallerKind::Rpm;
  if (ending == "APP") return InstallerKind::AppImage;
  if (ending == "MSI") return InstallerKind::Msi;
  if (ending == "NSS") return InstallerKind::Nsis;
  return InstallerKind::Unknown;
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

std::string_view installerKindName(InstallerKind kind) { return installerKindKeyName(kind).value_or("unknown"); }

std::string_view updateTargetOf(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::Deb:
    case InstallerKind::Rpm:
    case InstallerKind::AppImage: return "linux";
    case InstallerKind::Msi:
    case InstallerKind::Nsis:
    case InstallerKind::Unknown: break;
  }
  return "windows";
}

std::optional<std::string_view> installerKindKeyName(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::Deb: return "deb";
    case InstallerKind::Rpm: return "rpm";
    case InstallerKind::AppImage: return "appimage";
    case InstallerKind::Msi: return "msi";
    case InstallerKind::Nsis: return "nsis";
    case InstallerKind::Unknown: break;
  }
  return std::nullopt;
}

}  // namespace orvane::updater
