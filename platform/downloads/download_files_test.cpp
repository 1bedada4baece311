/*
 * Runs the download file functions against a real temporary folder, which the fixture makes before
 * each test and removes afterwards. Most tests reserve a partial file, write to it and finish it,
 * then check the returned path, the contents and the names left in the folder. Conflicts are
 * staged by creating files or links between those steps, so no threads are needed.
 */
#include "platform/downloads/download_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace orvane::downloads {
namespace {

namespace fs = std::filesystem;

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/orvane-downloads-XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    // With an error code remove_all reports failure without throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next line runs.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) found.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the result comparable.
    std::sort(found.begin(), found.end());
    return found;
  }
  // A complete download of `text` saved as `name`.
  std::string download(const std::string& name, const std::string& text) const {
    auto partial = reservePartial(folder_.string(), name);
    // The streamed error() is evaluated only when the check fails, which matters because it may
    // not be called on a result that holds a value.
    EXPECT_TRUE(partial) << partial.error();
    std::ofstream(*partial) << text;
    auto saved = finishPartial(*partial, folder_.string(), name);
    EXPECT_TRUE(saved) << saved.error();
    return fs::path(*saved).filename().string();
  }

  fs::path folder_;
};

TEST_F(DownloadFiles, ExistingFilesAreNeverReplaced) {
  write("report.csv", "mine");
  write("report (1).csv", "mine too");
  // The plain name and number 1 exist, so the partial file is "report (2).csv.part"; finishPartial
  // meets EEXIST twice and settles on number 2.
  EXPECT_EQ(download("report.csv", "first"), "report (2).csv");
  EXPECT_EQ(download("report.csv", "second"), "report (3).csv");
  EXPECT_EQ(read("report.csv"), "mine");
  EXPECT_EQ(read("report (1).csv"), "mine too");
  EXPECT_EQ(read("report (2).csv"), "first");
  EXPECT_EQ(read("report (3).csv"), "second");
  // A space sorts before a dot, which puts "report (1).csv" ahead of "report.csv". The list also
  // proves that no ".part" file remains.
  EXPECT_EQ(names(), (std::vector<std::string>{"report (1).csv", "report (2).csv", "report (3).csv", "report.csv"}));
}

TEST_F(DownloadFiles, DownloadsRunningTogetherHoldDifferentPartialFiles) {
  // Nothing named "a.txt" exists for either call; the second is pushed to number 1 by the first
  // one's partial file alone.
  auto first = reservePartial(folder_.string(), "a.txt");
  auto second = reservePartial(folder_.string(), "a.txt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, path("a.txt.part"));
  EXPECT_EQ(*second, path("a (1).txt.part"));
  // The one that ends first takes the plain name; the other does not replace it.
  std::ofstream(*second) << "two";
  std::ofstream(*first) << "one";
  EXPECT_EQ(finishPartial(*second, folder_.string(), "a.txt"), path("a.txt"));
  EXPECT_EQ(finishPartial(*first, folder_.string(), "a.txt"), path("a (1).txt"));
  EXPECT_EQ(read("a.txt"), "two");
  EXPECT_EQ(read("a (1).txt"), "one");
  EXPECT_EQ(names(), (std::vector<std::string>{"a (1).txt", "a.txt"}));
}

TEST_F(DownloadFiles, AFileThatAppearsWhileTheDownloadRunsIsKept) {
  auto partial = reservePartial(folder_.string(), "b.bin");
  ASSERT_TRUE(partial);
  // Written after the reservation, so only the non-replacing rename can protect this file.
  write("b.bin", "appeared meanwhile");
  std::ofstream(*partial) << "downloaded";
  EXPECT_EQ(finishPartial(*partial, folder_.string(), "b.bin"), path("b (1).bin"));
  EXPECT_EQ(read("b.bin"), "appeared meanwhile");
}

TEST_F(DownloadFiles, APartialNameHeldBySomethingElseIsPassedOver) {
  // A link planted under the partial name must not be followed.
  ASSERT_EQ(::symlink("/etc/passwd", path("c.txt.part").c_str()), 0);
  EXPECT_EQ(reservePartial(folder_.string(), "c.txt"), path("c (1).txt.part"));
}

TEST_F(DownloadFiles, ADownloadLargerThanTheFreeSpaceIsRefused) {
  EXPECT_TRUE(ensureRoom(folder_.string(), 1));
  // 2^62 bytes is 4 EiB, more than the test machine's disk is expected to have free.
  const auto tooLarge = ensureRoom(folder_.string(), std::uint64_t{1} << 62);
  ASSERT_FALSE(tooLarge);
  EXPECT_NE(tooLarge.error().find("not enough free space in " + folder_.string()), std::string::npos)
      << tooLarge.error();
  // A folder whose free space cannot be read is an error, not an empty disk.
  EXPECT_FALSE(ensureRoom(path("missing"), 1));
}

TEST_F(DownloadFiles, MissingFoldersAreMadeAndFilesInTheWayAreErrors) {
  const std::string nested = path("x/y/Downloads");
  EXPECT_TRUE(ensureFolder(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(ensureFolder(nested));

  write("file", "");
  // Covers a file at the path itself and a file where a parent folder is needed.
  for (const std::string& blocked : {path("file"), path("file/Downloads")}) {
    auto made = ensureFolder(blocked);
    ASSERT_FALSE(made) << blocked;
    EXPECT_NE(made.error().find("the folder " + blocked), std::string::npos) << made.error();
  }

  // In a missing folder the name looks free, but creating the file fails with ENOENT, so the
  // search stops at the first candidate.
  auto nowhere = reservePartial(path("missing"), "a.txt");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().find("cannot be made"), std::string::npos) << nowhere.error();
}

}  // namespace
}  // namespace orvane::downloads
