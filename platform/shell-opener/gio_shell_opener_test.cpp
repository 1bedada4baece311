#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/shell-opener/gio_shell_opener.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class GioOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-opener-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // An empty desktop: no application is registered for any type.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) setenv(name, folder_.c_str(), 1);
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) setenv(name, (folder_ / "none").c_str(), 1);
    unsetenv("ORVANE_TEST_OPENER_LOG");
    installer_ = folder_ / "Orvane Terminal-0.2.0-installer.exe";
    std::ofstream(installer_, std::ios::binary) << "MZ\x90";
  }
  void TearDown() override {
    unsetenv("ORVANE_TEST_OPENER_LOG");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  fs::path installer_;
  GioShellOpener opener_;
};

TEST_F(GioOpener, NothingRegisteredForTheFileFailsClearly) {
  auto checked = opener_.checkCanOpen(installer_.string());
  ASSERT_FALSE(checked.has_value());
  EXPECT_THAT(checked.error(), HasSubstr("no application is registered"));
  EXPECT_FALSE(opener_.open(installer_.string(), "/P /R /UPDATE /ARGS").has_value());
}

TEST_F(GioOpener, MissingFileFailsClearly) {
  auto checked = opener_.checkCanOpen((folder_ / "absent.exe").string());
  ASSERT_FALSE(checked.has_value());
  EXPECT_THAT(checked.error(), HasSubstr("absent.exe"));
}

#ifdef ORVANE_DEVELOPMENT_BUILD
TEST_F(GioOpener, DevelopmentBuildRecordsInsteadOfStarting) {
  const auto log = folder_ / "opener.jsonl";
  setenv("ORVANE_TEST_OPENER_LOG", log.c_str(), 1);

  EXPECT_TRUE(opener_.checkCanOpen(installer_.string()).has_value());
  EXPECT_TRUE(opener_.open(installer_.string(), "/P /R /UPDATE /ARGS").has_value());
  EXPECT_TRUE(opener_.open("msiexec.exe", "/i \"x.msi\"").has_value());

  std::ifstream in(log);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(nlohmann::json::parse(first),
            (nlohmann::json{{"program", installer_.string()}, {"parameters", "/P /R /UPDATE /ARGS"}}));
  EXPECT_EQ(nlohmann::json::parse(second),
            (nlohmann::json{{"program", "msiexec.exe"}, {"parameters", "/i \"x.msi\""}}));
}
#endif

}  // namespace
}  // namespace orvane::platform
