#pragma once

// The installer step's own texts. Operating-system and zip-reader messages are passed on
// as those facilities word them.

#include <string_view>

namespace orvane::updater::install_text {

inline constexpr std::string_view kInvalidFormat = "invalid updater binary format";
inline constexpr std::string_view kBinaryNotFound = "binary for the current target not found in the archive";

// Archives are refused rather than trimmed when they could write outside the new folder or
// fill the disk, because a package that tries either is not one the maker built.
inline constexpr std::string_view kUnsafeEntryName = "the update archive holds an entry with an unsafe name: {}";
inline constexpr std::string_view kLinkEntry = "the update archive holds a symbolic link: {}";
inline constexpr std::string_view kTooManyEntries = "the update archive holds {} entries, more than the {} allowed";
inline constexpr std::string_view kTooLarge = "the update archive unpacks to more than {} bytes";
inline constexpr std::string_view kEntryLargerThanDeclared =
    "the update archive entry {} unpacks to more than its declared size";
// The Windows build does not unpack zip-wrapped installers yet (its unpacking works relative
// to open folders, which Windows has not); the release tool publishes setup programs as they are.
inline constexpr std::string_view kArchiveNotUnpackedHere =
    "this build cannot unpack an update archive; the release must offer the installer itself";
inline constexpr std::string_view kNoFreeFolderName = "could not find a free name for the updater folder";

// Debian-package installs. Our own wording: the package manager's and dpkg-deb's words are
// quoted inside them.
inline constexpr std::string_view kToolNotStarted = "could not start {}: {}";
inline constexpr std::string_view kPackageUnreadable = "the update package could not be read by dpkg-deb: {}";
inline constexpr std::string_view kPackageFieldMissing = "the update package has no {} field";
inline constexpr std::string_view kWrongPackage =
    "the update package is the package `{}`, not this program's package `{}`";
inline constexpr std::string_view kWrongArchitecture =
    "the update package is built for the architecture `{}`, not for this system's `{}`";
inline constexpr std::string_view kNoDebianArchitecture = "there is no Debian package architecture for `{}`";
inline constexpr std::string_view kNoPkexec =
    "installing the update needs administrator rights, and pkexec, which asks for them, is not installed";
inline constexpr std::string_view kAuthorisationCancelled =
    "the authorisation to install the update was cancelled; the installed version is unchanged";
// pkexec ends with the same status whether the user was refused or no authorisation could
// be asked for; its own last words tell which.
inline constexpr std::string_view kAuthorisationRefused =
    "the authorisation to install the update was refused or could not be obtained ({}); "
    "the installed version is unchanged";
inline constexpr std::string_view kPackageManagerFailed =
    "the package manager could not install the update (exit status {}): {}";
inline constexpr std::string_view kPackageManagerKilled =
    "the package manager was ended by signal {} while installing the update";
inline constexpr std::string_view kNoOutput = "it gave no reason";
inline constexpr std::string_view kInstallRunning = "an update is already being installed";
inline constexpr std::string_view kUnsupportedInstallKind =
    "this copy of the program was installed from {}, which it cannot update itself; "
    "install the new version with the tool that installed it";

}  // namespace orvane::updater::install_text
