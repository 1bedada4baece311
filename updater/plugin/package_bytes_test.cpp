#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "updater/plugin/package_bytes.hpp"

namespace orvane::updater {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) % 251);
  return bytes;
}

struct WriteCase {
  const char* name;
  std::vector<std::size_t> pieces;
};

class PackageWriting : public ::testing::TestWithParam<PackageWriter::Storage> {};

// Both forms must give back exactly the bytes appended, in order, whatever the
// piece sizes (pieces smaller than a page, straddling pages, several pages
// long) and whether or not the size was announced.
TEST_P(PackageWriting, GivesBackExactlyWhatWasAppended) {
  const WriteCase cases[] = {
      {"nothing", {}},
      {"one byte", {1}},
      {"pieces straddling pages", {4095, 2, 4097, 1, 16384}},
      {"large pieces", {65536, 200000, 3}},
  };
  for (const auto& c : cases) {
    for (bool announced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (announced ? ", size announced" : ", size unknown"));
      std::vector<std::uint8_t> expected;
      for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const auto piece = pattern(c.pieces[i], static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), piece.begin(), piece.end());
      }
      PackageWriter writer(announced ? std::optional<std::size_t>(expected.size()) : std::nullopt, GetParam());
      std::size_t offset = 0;
      for (std::size_t size : c.pieces) {
        ASSERT_TRUE(writer.append(std::span(expected).subspan(offset, size)).has_value());
        offset += size;
        EXPECT_EQ(writer.size(), offset);
      }
      auto finished = writer.finish();
      ASSERT_TRUE(finished.has_value()) << finished.error();
      EXPECT_EQ(writer.size(), 0u);
      // Moved twice: the bytes must stay where they are and be released once.
      PackageBytes moved(std::move(*finished));
      PackageBytes target;
      target = std::move(moved);
      EXPECT_EQ(moved.size(), 0u);
      EXPECT_EQ(std::vector<std::uint8_t>(target.begin(), target.end()), expected);
      EXPECT_EQ(target.span().size(), expected.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, PackageWriting,
                         ::testing::Values(PackageWriter::Storage::InMemoryFile, PackageWriter::Storage::Buffer),
                         [](const auto& info) {
                           return info.param == PackageWriter::Storage::InMemoryFile ? "InMemoryFile" : "Buffer";
                         });

}  // namespace
}  // namespace orvane::updater
