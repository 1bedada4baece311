#pragma once

// No going back: the version that decides is the one inside the signed package, never the
// manifest's (which nobody signed), and it must be newer than the installed one unless
// going back was both asked for and authorised.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updater/helper/commands.hpp"

namespace orvane::updater {

struct VersionFacts {
  // The Version field of the signed package.
  std::string package;
  // The manifest's version, as the caller passed it.
  std::string release;
  // None when the program's package is not installed.
  std::optional<std::string> installed;
  // dpkg's ordering: the package's version sorts after the installed one.
  bool newerThanInstalled = false;
};

// A text dpkg takes as a version: an optional epoch, then a digit first, then letters,
// digits and ".+~-:".
bool isDebianVersion(std::string_view text);

std::expected<void, std::string> judgeVersion(const VersionFacts& facts, HelperMode mode);

}  // namespace orvane::updater
