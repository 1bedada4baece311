/*
 * Runs FrameReader on input held in memory and delivered in steps of a chosen size. The tests
 * check that what frameHead writes is read back unchanged, that malformed input gives the exact
 * error text, and that a failing read or sink stops the reader. readAll makes the two calls in the
 * order they need, and errorOf reduces the outcome to one string, so a case in the table needs
 * just an input and a text.
 */
#include "updater/helper/frame.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updater/helper/testing/memory_input.hpp"

namespace orvane::updater {
namespace {

using testing::memoryInput;

// `end` starts as a success and keeps that value when the head is refused, so it has a meaning
// only once `head` holds a value.
struct Read {
  std::expected<FrameHead, std::string> head;
  std::string package;
  std::expected<void, std::string> end;
};

Read readAll(const std::string& input, std::size_t step = 1 << 20, FrameLimits limits = {}) {
  FrameReader reader(memoryInput(input, step), limits);
  Read read{reader.readHead(), {}, {}};
  if (!read.head) return read;
  read.end = reader.readPackage([&read](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
    // The piece lies in the reader's buffer and does not outlast this call, so its bytes are
    // copied.
    read.package.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return {};
  });
  return read;
}

std::string errorOf(const Read& read) {
  if (!read.head) return read.head.error();
  if (!read.end) return read.end.error();
  return "no error";
}

TEST(Frame, WhatTheProgramWritesTheHelperReadsWhateverThePipeDelivers) {
  // The line feeds sit inside the counted bytes; reading the signature as a line would cut it at
  // the first one.
  const std::string signature = "dW50cnVzdGVkIGNvbW1lbnQ6\nline two\n";
  // More than three of the reader's 65536-byte buffers (196608 bytes), so the package takes
  // several fills even at the largest step.
  std::string package(200000, '\0');
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7);
  const std::string input = frameHead("1.2.0-rc.1+5", signature, package.size()) + package;

  // Step 1 splits every line and count between reads; the last step exceeds the reader's buffer,
  // so the head and the start of the package arrive together.
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(step);
    const auto read = readAll(input, step);
    ASSERT_TRUE(read.head.has_value()) << read.head.error();
    EXPECT_EQ(read.head->release, "1.2.0-rc.1+5");
    EXPECT_EQ(read.head->signature, signature);
    EXPECT_EQ(read.head->packageSize, package.size());
    ASSERT_TRUE(read.end.has_value()) << read.end.error();
    EXPECT_EQ(read.package, package);
  }
}

TEST(Frame, RefusesInputOutsideItsShapeAndBounds) {
  const std::string prefix = "the update helper was given malformed input: ";
  // The head is complete here, and the cases built on it differ in what follows: 4 package bytes
  // are due.
  const std::string good = "orvane-update 1\nrelease 0.2.0\nsignature 3\nsigpackage 4\n";
  struct Case {
    std::string name;
    std::string input;
    std::string error;
  };
  // Bounds are tried one past their end: 65 release characters, 16385 signature bytes, and
  // 536870913, which is 512 MiB plus 1. LongRelease makes a line of 8 + 65 + 1 = 74 bytes, within
  // the 96, so the release rule answers; LongLine makes 109 and is stopped as a line.
  const std::vector<Case> cases{
      {"Empty", "", "the `orvane-update` line is missing"},
      {"OtherFormat", "orvane-update 2\n", "it does not start with `orvane-update 1`"},
      {"NoLineFeed", "orvane-update 1", "the `orvane-update` line is missing"},
      {"LongLine", "orvane-update 1\nrelease " + std::string(100, '1') + "\n", "a line is longer than 96 bytes"},
      {"EndlessLine", std::string(10000, 'x'), "a line is longer than 96 bytes"},
      {"NoRelease", "orvane-update 1\nversion 0.2.0\n", "the `release` line is missing"},
      {"EmptyRelease", "orvane-update 1\nrelease \n", "`` is not a release version"},
      {"ReleaseWithSpace", "orvane-update 1\nrelease 0.2.0 --force\n", "`0.2.0 --force` is not a release version"},
      {"ReleaseWithSlash", "orvane-update 1\nrelease ../0.2.0\n", "`../0.2.0` is not a release version"},
      {"LongRelease", "orvane-update 1\nrelease " + std::string(65, '1') + "\n",
       "`" + std::string(65, '1') + "` is not a release version"},
      {"SignatureFirst", "orvane-update 1\nsignature 3\nsig", "the `release` line is missing"},
      {"NoSignatureSize", "orvane-update 1\nrelease 0.2.0\nsignature\n", "the `signature` line is missing"},
      {"ZeroSignature", "orvane-update 1\nrelease 0.2.0\nsignature 0\n",
       "the signature size `0` is not a number from 1 to 16384"},
      {"SignedSize", "orvane-update 1\nrelease 0.2.0\nsignature +3\n",
       "the signature size `+3` is not a number from 1 to 16384"},
      {"HugeSignature", "orvane-update 1\nrelease 0.2.0\nsignature 16385\n",
       "the signature size `16385` is not a number from 1 to 16384"},
      {"OverflowingSize", "orvane-update 1\nrelease 0.2.0\nsignature 99999999999999999999999\n",
       "the signature size `99999999999999999999999` is not a number from 1 to 16384"},
      {"SignatureCut", "orvane-update 1\nrelease 0.2.0\nsignature 30\nsig",
       "the input ended after 3 of the signature's 30 bytes"},
      {"NoPackageLine", "orvane-update 1\nrelease 0.2.0\nsignature 3\nsig", "the `package` line is missing"},
      // Each size has one spelling, the one frameHead writes.
      {"LeadingZero", "orvane-update 1\nrelease 0.2.0\nsignature 03\nsig",
       "the signature size `03` is not a number from 1 to 16384"},
      {"PackageTooLarge", "orvane-update 1\nrelease 0.2.0\nsignature 3\nsigpackage 536870913\n",
       "the package size `536870913` is not a number from 1 to 536870912"},
      {"PackageCut", good + "ab", "the input ended after 2 of the package's 4 bytes"},
      {"MoreAfterPackage", good + "abcdX", "more input follows the package"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In steps of 5 the first line already spans several reads. `good` is 55 bytes long, so the X
    // of MoreAfterPackage comes in the same read as the package and must be noticed among bytes
    // already buffered.
    EXPECT_EQ(errorOf(readAll(c.input, 5)), prefix + c.error);
  }
  // The same head with exactly 4 bytes passes, so PackageCut and MoreAfterPackage fail for their
  // ending alone.
  EXPECT_EQ(errorOf(readAll(good + "abcd", 5)), "no error");
}

TEST(Frame, StopsAtTheFirstFailureOfReadingOrKeeping) {
  FrameReader failing([](std::span<std::uint8_t>) -> std::expected<std::size_t, std::string> {
    return std::unexpected(std::string("Input/output error"));
  });
  // No malformed-input prefix here: a failed read is passed on as it came.
  EXPECT_EQ(failing.readHead().error(), "Input/output error");

  const std::string input = frameHead("0.2.0", "sig", 100000) + std::string(100000, 'p');
  FrameReader reader(memoryInput(input, 4096));
  // Without a head, readPackage would refuse by itself and the sink would never run.
  ASSERT_TRUE(reader.readHead().has_value());
  int pieces = 0;
  const auto kept = reader.readPackage([&pieces](std::span<const std::uint8_t>) -> std::expected<void, std::string> {
    ++pieces;
    return std::unexpected(std::string("No space left on device"));
  });
  EXPECT_EQ(kept.error(), "No space left on device");
  // The package needs at least 25 reads of 4096 bytes, so a count of 1 shows that the sink is not
  // called again after it fails.
  EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace orvane::updater
