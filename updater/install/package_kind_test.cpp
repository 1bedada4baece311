/*
 * Runs classifyPackage over a table of byte strings and compares the outcome with the kind, or the
 * refusal, given beside each. The table pairs signatures with near misses, cut short or with one
 * byte changed, so a loosened comparison shows up as a failure.
 */
#include "updater/install/package_kind.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane::updater {
namespace {

// The name serves twice, as the suffix of the generated test name and as the printed form of the
// case, so it must be unique and hold just letters, digits and underscores.
struct KindCase {
  const char* name;
  std::string bytes;
  std::optional<PackageKind> kind;  // nullopt: refused

  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class ClassifyPackageTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ClassifyPackageTest, FollowsTheSignatureTable) {
  const KindCase& c = GetParam();
  const auto result = classifyPackage({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
  if (c.kind) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, *c.kind);
  } else {
    ASSERT_FALSE(result.has_value());
    // Spelled out instead of taken from install_text, so that a change to the wording is noticed
    // here.
    EXPECT_EQ(result.error(), "invalid updater binary format");
  }
}

const std::string kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// Lengths are passed where the bytes are not plain text: `MZ\x90\0\3` holds a zero byte that would
// otherwise end the string after three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyPackageTest,
    ::testing::Values(KindCase{"Empty", "", std::nullopt}, KindCase{"OneByte", "M", std::nullopt},
                      KindCase{"MzTwoBytes", "MZ", PackageKind::NsisInstaller},
                      KindCase{"MzLonger", std::string("MZ\x90\0\3", 5), PackageKind::NsisInstaller},
                      KindCase{"ZipLocalHeader", std::string("PK\3\4", 4), PackageKind::ZipArchive},
                      KindCase{"ZipEmptyArchive", std::string("PK\5\6", 4), PackageKind::ZipArchive},
                      KindCase{"ZipSpanned", std::string("PK\7\x08", 4), PackageKind::ZipArchive},
                      KindCase{"ZipSpannedMarker", std::string("PK00PK\3\4rest", 12), PackageKind::ZipArchive},
                      KindCase{"ZipSpannedMarkerOtherEighth", std::string("PK00PK\3\5rest", 12), std::nullopt},
                      KindCase{"ZipSpannedMarkerCut", std::string("PK00PK\3", 7), std::nullopt},
                      KindCase{"PkOnly", "PK", std::nullopt},
                      KindCase{"PkOtherType", std::string("PK\3\5", 4), std::nullopt},
                      KindCase{"CompoundFile", kCompoundFile + "data", PackageKind::WindowsInstaller},
                      KindCase{"CompoundFileCut", kCompoundFile.substr(0, 7), std::nullopt},
                      KindCase{"Text", "#!/bin/sh\n", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane::updater
