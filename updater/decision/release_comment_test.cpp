#include "updater/decision/release_comment.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "updater/decision/messages.hpp"

namespace orvane::updater {
namespace {

TEST(PackageFileName, IsTheLastPathSegmentPercentDecoded) {
  struct Case {
    std::string address, name;
  };
  const std::vector<Case> cases = {
      {"https://u.example/0.2.0/orvane-terminal-0.2.0-setup.exe", "orvane-terminal-0.2.0-setup.exe"},
      // As the release tool quotes names: a space, and the plus of build metadata.
      {"https://u.example/0.1.5/Orvane%20Terminal_0.1.5_x64-setup.exe", "Orvane Terminal_0.1.5_x64-setup.exe"},
      {"https://u.example/1.0.0%2B7/orvane-terminal_1.0.0%2B7_amd64.deb", "orvane-terminal_1.0.0+7_amd64.deb"},
      // Neither the query nor the fragment nor the credentials are part of the name.
      {"https://user:secret@u.example/dl/setup.exe?token=abc#top", "setup.exe"},
      // An encoded slash stays inside the one segment.
      {"https://u.example/a%2Fb.exe", "a/b.exe"},
      {"https://u.example/releases/", ""},
      {"https://u.example", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto address = url::parse(c.address);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(packageFileName(*address), c.name);
  }
}

TEST(ReleaseComment, IsTheProgramTheVersionAndTheFileName) {
  EXPECT_EQ(releaseComment("0.2.0", "orvane-terminal-0.2.0-setup.exe"),
            "orvane-terminal 0.2.0 orvane-terminal-0.2.0-setup.exe");
}

// The release on offer is 0.2.0 as setup.exe unless a case says otherwise.
TEST(ReleaseComment, OnlyTheCommentNamingThisReleaseAndFileIsTaken) {
  struct Case {
    std::string name;
    std::string comment;
    std::string release = "0.2.0";
    std::string file = "setup.exe";
    bool taken = false;
  };
  const std::vector<Case> cases = {
      {.name = "Matching", .comment = "orvane-terminal 0.2.0 setup.exe", .taken = true},
      {.name = "FileNameWithSpaces",
       .comment = "orvane-terminal 0.1.5 Orvane Terminal_0.1.5_x64-setup.exe",
       .release = "0.1.5",
       .file = "Orvane Terminal_0.1.5_x64-setup.exe",
       .taken = true},
      {.name = "BuildMetadataMatching",
       .comment = "orvane-terminal 0.2.0+7 setup.exe",
       .release = "0.2.0+7",
       .taken = true},
      // An older package served under the newer manifest version.
      {.name = "OlderVersion", .comment = "orvane-terminal 0.1.4 setup.exe"},
      {.name = "NewerVersion", .comment = "orvane-terminal 0.3.0 setup.exe"},
      {.name = "OtherPreRelease", .comment = "orvane-terminal 0.2.0-rc.1 setup.exe"},
      // A rebuild is another version: build metadata takes part in equality.
      {.name = "OtherBuildMetadata", .comment = "orvane-terminal 0.2.0+6 setup.exe", .release = "0.2.0+7"},
      {.name = "MissingBuildMetadata", .comment = "orvane-terminal 0.2.0 setup.exe", .release = "0.2.0+7"},
      {.name = "VersionWithV", .comment = "orvane-terminal v0.2.0 setup.exe"},
      {.name = "VersionNotSemantic", .comment = "orvane-terminal 0.2 setup.exe"},
      {.name = "OtherFileName", .comment = "orvane-terminal 0.2.0 setup.msi"},
      {.name = "FileNameOfAnotherFolder", .comment = "orvane-terminal 0.2.0 0.2.0/setup.exe"},
      {.name = "FileNameCaseDiffers", .comment = "orvane-terminal 0.2.0 Setup.exe"},
      {.name = "NoFileName", .comment = "orvane-terminal 0.2.0"},
      {.name = "EmptyFileName", .comment = "orvane-terminal 0.2.0 "},
      {.name = "NoVersionNorFileName", .comment = "orvane-terminal"},
      {.name = "Empty", .comment = ""},
      {.name = "AddressWithoutFileName", .comment = "orvane-terminal 0.2.0 ", .file = ""},
      {.name = "TwoSpacesBeforeTheVersion", .comment = "orvane-terminal  0.2.0 setup.exe"},
      {.name = "TwoSpacesBeforeTheFileName", .comment = "orvane-terminal 0.2.0  setup.exe"},
      {.name = "LeadingSpace", .comment = " orvane-terminal 0.2.0 setup.exe"},
      {.name = "TrailingSpace", .comment = "orvane-terminal 0.2.0 setup.exe "},
      {.name = "TabsForSpaces", .comment = "orvane-terminal\t0.2.0\tsetup.exe"},
      {.name = "OtherProgram", .comment = "orvane-helper 0.2.0 setup.exe"},
      {.name = "ProgramNameCaseDiffers", .comment = "Orvane-Terminal 0.2.0 setup.exe"},
      {.name = "ProgramNameLonger", .comment = "orvane-terminal-beta 0.2.0 setup.exe"},
      {.name = "ProductNameInWords", .comment = "Orvane Terminal 0.2.0 setup.exe"},
      // minisign's own comment, as a package signed by hand carries it.
      {.name = "MinisignDefault", .comment = "timestamp:1734515000\tfile:setup.exe\thashed"},
      {.name = "MinisignDefaultWithoutHashedMark", .comment = "timestamp:1734515000\tfile:setup.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = checkReleaseComment(c.comment, c.release, c.file);
    if (c.taken) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(),
                fmt::format(decision_text::kPackageNotThisRelease, c.comment, releaseComment(c.release, c.file)));
    }
  }
}

TEST(ReleaseComment, RefusalNamesTheCommentAndTheOffer) {
  const auto checked = checkReleaseComment("orvane-terminal 0.1.4 orvane-terminal-0.1.4-setup.exe", "0.2.0",
                                           "orvane-terminal-0.1.4-setup.exe");
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(),
            "the update package was signed as `orvane-terminal 0.1.4 orvane-terminal-0.1.4-setup.exe`, but the update "
            "server offers it as `orvane-terminal 0.2.0 orvane-terminal-0.1.4-setup.exe`; the package was refused");
}

TEST(ReleaseComment, AFileNameThatIsNoTextIsShownRepaired) {
  const std::string name = "setup\xFF.exe";
  const auto checked = checkReleaseComment("orvane-terminal 0.2.0 setup.exe", "0.2.0", name);
  ASSERT_FALSE(checked.has_value());
  EXPECT_NE(checked.error().find("`orvane-terminal 0.2.0 setup\xEF\xBF\xBD.exe`"), std::string::npos)
      << checked.error();
}

}  // namespace
}  // namespace orvane::updater
