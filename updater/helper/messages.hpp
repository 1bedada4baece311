/*
 * Holds the texts as format strings whose placeholders are filled in by position where a message
 * is made. Some are whole messages; others are clauses that go into the last placeholder of a
 * longer one, so they start in lower case and have no full stop. Changing the number or order of
 * placeholders means changing the callers too, and the helper's tests compare many of these texts
 * word for word.
 */
#pragma once

// The update helper's own texts, and what the program says of the helper. The helper's
// texts reach the page unchanged, so each says what happened to the installed program.

#include <string_view>

namespace orvane::updater::helper_text {

// The input.
inline constexpr std::string_view kMalformedInput = "the update helper was given malformed input: {}";
inline constexpr std::string_view kNoMagic = "it does not start with `orvane-update 1`";
inline constexpr std::string_view kLineMissing = "the `{}` line is missing";
inline constexpr std::string_view kLineTooLong = "a line is longer than {} bytes";
inline constexpr std::string_view kBadRelease = "`{}` is not a release version";
// Takes the part's name, the text as received and the upper limit, as in: the signature size
// `99999999` is not a number from 1 to 16384. Zero is outside the range.
inline constexpr std::string_view kBadSize = "the {} size `{}` is not a number from 1 to {}";
// Takes the bytes received, the part's name and the bytes announced, in that order.
inline constexpr std::string_view kEndedEarly = "the input ended after {} of the {}'s {} bytes";
inline constexpr std::string_view kTrailingInput = "more input follows the package";

// The package.
inline constexpr std::string_view kSignatureRefused = "the update package was refused: {}; nothing was installed";
inline constexpr std::string_view kBadPackageVersion =
    "the update package's version `{}` is not a Debian package version; nothing was installed";
// The package's own version comes first, then the one the release claims.
inline constexpr std::string_view kVersionMismatch =
    "the update package is version `{}`, but the release is version `{}`; nothing was installed";
// The installed version comes second. Equal versions get this text too, so it speaks of older or
// equal.
inline constexpr std::string_view kNotNewer =
    "the update package's version `{}` is not newer than the installed version `{}`; an older or equal version is "
    "installed only when the update allows downgrades and going back was authorised; nothing was installed";
inline constexpr std::string_view kInstalledVersionUnknown =
    "the installed version could not be read from dpkg ({}); nothing was installed";
inline constexpr std::string_view kVersionsNotCompared =
    "dpkg could not compare the versions `{}` and `{}` ({}); nothing was installed";
inline constexpr std::string_view kSystemArchitectureUnknown =
    "this system's package architecture could not be read from dpkg ({}); nothing was installed";

// Its own working folder and its start.
inline constexpr std::string_view kUnsafeFolder = "the update helper's folder {} is unsafe: {}";
// This and the next two are reasons for the second placeholder of kUnsafeFolder, which can also
// hold a system error text.
inline constexpr std::string_view kFolderNotOwned = "it belongs to another user";
inline constexpr std::string_view kFolderWritable = "others may write to it";
inline constexpr std::string_view kFolderNotFolder = "it is not a folder";
inline constexpr std::string_view kCopyFailed = "the update helper could not keep its copy of the package: {}";
inline constexpr std::string_view kNoCleanSlate =
    "the update helper could not reset {} it was started with ({}); nothing was installed";
inline constexpr std::string_view kNotRoot = "the update helper must run as root; it is started through pkexec";
inline constexpr std::string_view kUsage =
    "usage: orvane-terminal-update-helper --update|--downgrade, with the update on standard input";
// Filled with the package name and then the version, giving for example: installed orvane-terminal
// 0.1.5.
inline constexpr std::string_view kInstalled = "installed {} {}";

// The program's side.
inline constexpr std::string_view kHelperMissing =
    "the update helper {} is missing or cannot be run; reinstall the program's package";
// For an end by signal, where there is no exit status to report as the next text does.
inline constexpr std::string_view kHelperKilled =
    "the update helper was ended by signal {} while installing the update";
inline constexpr std::string_view kHelperFailed = "the update helper failed (exit status {}): {}";

}  // namespace orvane::updater::helper_text
