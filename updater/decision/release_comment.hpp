#pragma once

// The trusted comment of a release signature. The release tool signs every package with
// the comment "orvane-terminal <version> <file name>"; the signature covers that comment, so
// once it verifies, the comment is the maker's word for which release and which file the
// bytes are. The manifest is nobody's word: an older package, correctly signed, could be
// served under a newer manifest version, and a Windows installer carries no version the
// program reads. So a verified package is taken only when its comment names the manifest's
// version and the file the download address names.
//
// Every installer kind is held to it, the Debian package too (whose update helper checks
// the package's own version as well): the release tool has signed every package it made
// this way, so only packages signed by hand with another comment are refused.

#include <expected>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace orvane::updater {

// The first word of a release comment.
inline constexpr std::string_view kReleaseCommentProgram = "orvane-terminal";

// The name a package is published under: the last segment of its download address's path,
// percent-decoded (bytes, as the server's file name). Empty when the address has no path
// segment, or ends in "/".
std::string packageFileName(const url::Url& download);

// The comment the release tool signs a package with.
std::string releaseComment(std::string_view version, std::string_view fileName);

// Takes a verified trusted comment only when it is "orvane-terminal", a space, a version
// equal to `releaseVersion` as Semantic Versioning versions are equal (build metadata
// included), a space, and exactly `fileName` (which may itself hold spaces). Any other
// comment, minisign's default "timestamp:… file:…" among them, is refused with a text that
// names the comment and what the release offers.
std::expected<void, std::string> checkReleaseComment(std::string_view trustedComment, std::string_view releaseVersion,
                                                     std::string_view fileName);

}  // namespace orvane::updater
