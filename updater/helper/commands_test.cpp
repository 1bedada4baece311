/*
 * Pins the argument vectors word by word, so a changed, added or reordered argument fails here.
 * The first test covers starting the helper and reading its mode back; the second covers the tools
 * it runs, at the default paths of HelperTools. The builders return vectors and start nothing, so
 * neither the tools nor root are needed.
 */
#include "updater/helper/commands.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane::updater {
namespace {

using Argv = std::vector<std::string>;

TEST(HelperCommands, TheProgramStartsTheHelperWithTheModeAsItsOnlyArgument) {
  const HelperLaunch launch{.pkexec = "/usr/bin/pkexec", .helper = "/usr/lib/x/helper"};
  EXPECT_EQ(helperCommand(launch, HelperMode::Update, false), (Argv{"/usr/lib/x/helper", "--update"}));
  EXPECT_EQ(helperCommand(launch, HelperMode::Downgrade, false), (Argv{"/usr/lib/x/helper", "--downgrade"}));
  EXPECT_EQ(helperCommand(launch, HelperMode::Update, true),
            (Argv{"/usr/bin/pkexec", "/usr/lib/x/helper", "--update"}));
  EXPECT_EQ(helperCommand(launch, HelperMode::Downgrade, true),
            (Argv{"/usr/bin/pkexec", "/usr/lib/x/helper", "--downgrade"}));

  EXPECT_EQ(helperModeOf("--update"), HelperMode::Update);
  EXPECT_EQ(helperModeOf("--downgrade"), HelperMode::Downgrade);
  // The match is exact: a trailing space, another case or an attached value names no mode.
  for (const char* other : {"", "update", "--update ", "--UPDATE", "--downgrade=yes"}) {
    EXPECT_EQ(helperModeOf(other), std::nullopt) << other;
  }
}

TEST(HelperCommands, TheHelpersToolsAreFixedProgramsWithFixedOptions) {
  const HelperTools tools;
  const std::string path = "/var/lib/orvane-terminal/update-aB3xYz/update.deb";
  EXPECT_EQ(inspectCommand(tools, path),
            (Argv{"/usr/bin/dpkg-deb", "--field", path, "Package", "Architecture", "Version"}));
  EXPECT_EQ(systemArchitectureCommand(tools), (Argv{"/usr/bin/dpkg", "--print-architecture"}));
  EXPECT_EQ(installedVersionCommand(tools, "orvane-terminal"),
            (Argv{"/usr/bin/dpkg-query", "--show", "--showformat=${db:Status-Status} ${Version}\\n", "--",
                  "orvane-terminal"}));
  // The package's version stands left of gt, so status 0 says that 0.1.5 is the newer; swapped,
  // the answer would be reversed.
  EXPECT_EQ(isNewerCommand(tools, "0.1.5", "0.1.4"),
            (Argv{"/usr/bin/dpkg", "--compare-versions", "0.1.5", "gt", "0.1.4"}));
  EXPECT_EQ(installCommand(tools, path, HelperMode::Update),
            (Argv{"/usr/bin/apt-get", "install", "--yes", "--no-remove", "--quiet", path}));
  // The extra option goes before the path, which stays last in both modes.
  EXPECT_EQ(installCommand(tools, path, HelperMode::Downgrade),
            (Argv{"/usr/bin/apt-get", "install", "--yes", "--no-remove", "--quiet", "--allow-downgrades", path}));
}

}  // namespace
}  // namespace orvane::updater
