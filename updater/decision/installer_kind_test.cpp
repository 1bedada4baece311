#include "updater/decision/installer_kind.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" char orvanePackageFormatMarker[];

namespace orvane::updater {
namespace {

TEST(InstallerKind, ReadsKindFromMarkerEndingAndLength) {
  struct Case {
    std::string marker;
    InstallerKind kind;
    std::string name;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"__ORVANE_PACKAGE_FORMAT_NSS", InstallerKind::Nsis, "nsis", "windows"},
      {"__ORVANE_PACKAGE_FORMAT_MSI", InstallerKind::Msi, "msi", "windows"},
      {"__ORVANE_PACKAGE_FORMAT_DEB", InstallerKind::Deb, "deb", "linux"},
      {"__ORVANE_PACKAGE_FORMAT_RPM", InstallerKind::Rpm, "rpm", "linux"},
      {"__ORVANE_PACKAGE_FORMAT_APP", InstallerKind::AppImage, "appimage", "linux"},
      // Packaging may use another prefix of the same length; only length and ending count.
      {"xxxxxxxxxxxxxxxxxxxxxxxxMSI", InstallerKind::Msi, "msi", "windows"},
      {"__ORVANE_PACKAGE_FORMAT_nss", InstallerKind::Unknown, "unknown", "windows"},
      {"__ORVANE_PACKAGE_FORMAT_EXE", InstallerKind::Unknown, "unknown", "windows"},
      {"__ORVANE_PACKAGE_FORMAT_NSSX", InstallerKind::Unknown, "unknown", "windows"},
      {"_ORVANE_PACKAGE_FORMAT_NSS", InstallerKind::Unknown, "unknown", "windows"},
      {"", InstallerKind::Unknown, "unknown", "windows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    EXPECT_EQ(installerKindFromMarker(c.marker), c.kind);
    EXPECT_EQ(installerKindName(c.kind), c.name);
    EXPECT_EQ(updateTargetOf(c.kind), c.target);
    EXPECT_EQ(installerKindKeyName(c.kind).has_value(), c.kind != InstallerKind::Unknown);
  }
}

TEST(InstallerKind, CompiledMarkerCarriesBuildSetting) {
  const std::string marker = packageFormatMarker();
  EXPECT_EQ(marker, std::string(kPackageFormatMarkerPrefix) + ORVANE_PACKAGE_FORMAT_ENDING);
  EXPECT_EQ(marker.size(), kPackageFormatMarkerLength);
  EXPECT_EQ(currentInstallerKind(), installerKindFromMarker(marker));
}

// Packaging rewrites the bytes in place; the running program must see the rewritten text
// and not a value the compiler folded in at build time.
TEST(InstallerKind, SeesMarkerRewrittenInPlace) {
  char saved[kPackageFormatMarkerLength + 1];
  std::memcpy(saved, orvanePackageFormatMarker, sizeof saved);

  std::memcpy(orvanePackageFormatMarker, "__ORVANE_PACKAGE_FORMAT_DEB", kPackageFormatMarkerLength);
  EXPECT_EQ(currentInstallerKind(), InstallerKind::Deb);
  // A shorter text ended by a terminator is a marker of another length.
  std::memcpy(orvanePackageFormatMarker, "__ORVANE_PACKAGE_FORMAT\0MSI", kPackageFormatMarkerLength);
  EXPECT_EQ(currentInstallerKind(), InstallerKind::Unknown);

  std::memcpy(orvanePackageFormatMarker, saved, sizeof saved);
  EXPECT_EQ(packageFormatMarker(), std::string(kPackageFormatMarkerPrefix) + ORVANE_PACKAGE_FORMAT_ENDING);
}

}  // namespace
}  // namespace orvane::updater
