/*
 * Checks the Debian-package helpers in two groups of tests. The first passes literal bytes and
 * tool output to the recognising and parsing functions, so no package tool has to be installed.
 * The second starts real programs through makeProcessRunner() and looks at exits, signals, failed
 * starts, large input, a fixed environment and shortened output. Those tests make their own
 * runners, because the output limit and the environment are set when a runner is made.
 */
#include "updater/install/debian_package.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::updater {
namespace {

using ::testing::HasSubstr;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
// A view, not a copy: the text must outlive the run() call that reads it, so the tests keep it in
// named strings.
std::span<const std::uint8_t> spanOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DebianPackage, RecognisesTheArchiveHeaderOfAPackage) {
  struct Case {
    std::string bytes;
    bool package;
  };
  // The archive mark alone is not enough, nor is the start of the member name: the third case
  // stops at "debian-bin" and must be refused.
  const std::vector<Case> cases{
      {"!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n", true},
      {"!<arch>\ncontrol.tar.xz  1700000000  0     0     100644  4         `\n", false},  // another first member
      {"!<arch>\ndebian-bin", false},                                                     // cut short
      {"MZ\x90\x00payload-payload-payload", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(looksLikeDebianPackage(bytesOf(c.bytes)), c.package);
  }
}

TEST(DebianPackage, NamesArchitecturesAsDebianDoes) {
  EXPECT_EQ(debianArchitectureOf("x86_64"), "amd64");
  EXPECT_EQ(debianArchitectureOf("aarch64"), "arm64");
  EXPECT_EQ(debianArchitectureOf("sparc"), std::nullopt);
}

TEST(DebianPackage, ReadsControlFieldsAsDpkgDebPrintsThem) {
  EXPECT_EQ(
      parseControlFields("Package: orvane-terminal\nArchitecture: amd64\n"),
      (std::vector<std::pair<std::string, std::string>>{{"Package", "orvane-terminal"}, {"Architecture", "amd64"}}));
  EXPECT_TRUE(parseControlFields("\n  \nno colon here\n").empty());
}

// What a person is told of a tool's failure: its error lines, else its last line.
TEST(DebianPackage, TakesTheReasonFromTheToolsErrorLines) {
  struct Case {
    std::string output;
    std::string reason;
  };
  // In the first case the progress line is dropped and both error lines are joined with "; ". In
  // the last, 703 characters come in and the first 600 stay ("E: " and 597 x), followed by three
  // dots.
  const std::vector<Case> cases{
      {"Reading package lists...\nE: Could not get lock /var/lib/dpkg/lock-frontend\nE: Unable to acquire the dpkg "
       "frontend lock\n",
       "E: Could not get lock /var/lib/dpkg/lock-frontend; E: Unable to acquire the dpkg frontend lock"},
      {"Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
       "Error executing command as another user: Not authorized"},
      {"first\nlast line \r\n\n", "last line"},
      {"", "it gave no reason"},
      {"E: " + std::string(700, 'x'), "E: " + std::string(597, 'x') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(failureReason(c.output), c.reason);
}

// The real runner, on programs every system has.
TEST(ProcessRunner, ReportsStatusOutputAndAnEmptyStandardInput) {
  auto runner = makeProcessRunner();
  // cat comes first and ends only when its standard input does, so an input left open would hold
  // up everything after it.
  auto result = runner->run({"/bin/sh", "-c", "cat; echo out; echo err >&2; echo \"$DEBIAN_FRONTEND\"; exit 3"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(result->exited);
  EXPECT_EQ(result->status, 3);
  EXPECT_EQ(result->output, "out\nerr\nnoninteractive\n");

  auto killed = runner->run({"/bin/sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->status, 15);

  // A program that cannot be started gives an error, not a result with a failing status.
  auto missing = runner->run({"/nonexistent/dpkg-deb"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error(), HasSubstr("No such file"));
}

TEST(ProcessRunner, FeedsStandardInputPieceByPiece) {
  // The 4 MiB limit lies above the 3 MiB and 13 bytes echoed, so no output is cut.
  auto runner = makeProcessRunner(std::size_t{4} << 20);
  // More than a pipe holds, so feeding and reading the output must go on together.
  const std::string first(3 << 20, 'a');
  const std::string second = "and the rest\n";
  auto echoed = runner->run({"/bin/cat"}, {spanOf(first), spanOf(second)});
  ASSERT_TRUE(echoed.has_value()) << echoed.error();
  EXPECT_EQ(echoed->status, 0);
  // A plain comparison, so that a mismatch prints a size and not 3 MiB of text.
  EXPECT_TRUE(echoed->output == first + second) << "got " << echoed->output.size() << " bytes";

  // A program that stops reading ends the feed, not this process.
  auto stopped = runner->run({"/bin/sh", "-c", "head -c 10 >/dev/null; echo stopped; exit 4"}, {spanOf(first)});
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ(stopped->status, 4);
  EXPECT_EQ(stopped->output, "stopped\n");
}

TEST(ProcessRunner, GivesAFixedEnvironmentAndNothingElse) {
  ::setenv("ORVANE_RUNNER_TEST_SECRET", "leaked", 1);
  // The variable set above would show up in env's output if this process's environment were
  // inherited.
  auto runner = makeProcessRunner(16 * 1024, std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C"});
  auto result = runner->run({"/usr/bin/env"});
  ::unsetenv("ORVANE_RUNNER_TEST_SECRET");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->output, "PATH=/usr/bin:/bin\nLC_ALL=C\n");
}

TEST(ProcessRunner, KeepsTheEndOfLongOutput) {
  auto runner = makeProcessRunner(64);
  auto result = runner->run({"/bin/sh", "-c", "i=0; while [ $i -lt 500 ]; do echo line$i; i=$((i+1)); done"});
  ASSERT_TRUE(result.has_value());
  // From line100 on a line takes 8 bytes with its newline, so 64 bytes hold exactly line492 to
  // line499.
  EXPECT_EQ(result->output.size(), 64u);
  EXPECT_TRUE(result->output.ends_with("line498\nline499\n")) << result->output;
}

}  // namespace
}  // namespace orvane::updater
