#include "updater/decision/release_comment.hpp"

#include <fmt/format.h>

#include "base/semver/semver.hpp"
#include "base/utf8/utf8.hpp"
#include "updater/decision/messages.hpp"

namespace orvane::updater {
namespace {

bool namesRelease(std::string_view comment, std::string_view releaseVersion, std::string_view fileName) {
  if (fileName.empty()) return false;
  if (!comment.starts_with(kReleaseCommentProgram)) return false;
  comment.remove_prefix(kReleaseCommentProgram.size());
  if (!comment.starts_with(' ')) return false;
  comment.remove_prefix(1);
  // The version is the next word; a second space in a row leaves it empty, which no
  // version parses as. The rest is the file name, spaces and all.
  const auto space = comment.find(' ');
  if (space == std::string_view::npos) return false;
  if (comment.substr(space + 1) != fileName) return false;
  const auto signedVersion = semver::Version::parse(comment.substr(0, space));
  const auto release = semver::Version::parse(releaseVersion);
  return signedVersion && release && *signedVersion == *release;
}

}  // namespace

std::string packageFileName(const url::Url& download) {
  if (download.hasOpaquePath() || download.pathSegments().empty()) return {};
  return url::percentDecode(download.pathSegments().back());
}

std::string releaseComment(std::string_view version, std::string_view fileName) {
  return fmt::format("{} {} {}", kReleaseCommentProgram, version, fileName);
}

std::expected<void, std::string> checkReleaseComment(std::string_view trustedComment, std::string_view releaseVersion,
                                                     std::string_view fileName) {
  if (namesRelease(trustedComment, releaseVersion, fileName)) return {};
  // The comment is valid UTF-8 (the signature file is read as text); a file name decoded
  // from the address need not be.
  return std::unexpected(fmt::format(decision_text::kPackageNotThisRelease, trustedComment,
                                     utf8::replaceInvalid(releaseComment(releaseVersion, fileName))));
}

}  // namespace orvane::updater
