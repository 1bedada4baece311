#pragma once

// The package format this copy of the program was installed from. Packaging overwrites a
// 27-character marker inside the executable; its last three letters name the format.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::updater {

enum class InstallerKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

inline constexpr std::string_view kPackageFormatMarkerPrefix = "__ORVANE_PACKAGE_FORMAT_";
inline constexpr std::size_t kPackageFormatMarkerLength = 27;

// Reads a marker text: exactly 27 characters ending in DEB, RPM, APP, MSI or NSS; anything
// else is the unknown kind. Only the length and ending count, as packaging guarantees no
// more than that.
InstallerKind installerKindFromMarker(std::string_view marker);

// The marker as it is in the running executable (possibly rewritten by packaging).
std::string packageFormatMarker();

// The kind of the running executable.
InstallerKind currentInstallerKind();

// Lower-case name used in URLs: "deb", "rpm", "appimage", "msi", "nsis" or "unknown".
std::string_view installerKindName(InstallerKind kind);

// The manifest target a copy installed this way updates as: "linux" for the Linux package
// formats, "windows" for the others (the program's own platform), so a Debian install looks
// for "linux-x86_64-deb" and then "linux-x86_64".
std::string_view updateTargetOf(InstallerKind kind);

// Name used in manifest platform keys; the unknown kind has none.
std::optional<std::string_view> installerKindKeyName(InstallerKind kind);

}  // namespace orvane::updater
