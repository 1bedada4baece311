// Signatures made by the minisign tool before the test runs (testing/make-signed-fixture.sh,
// a build step), so that the check also runs where the test cannot start minisign itself,
// such as a Windows build under wine, against the cross-built libsodium.

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "updater/verify/minisign.hpp"
#include "updater/verify/sodium_ready.hpp"

namespace orvane::updater {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(ORVANE_SIGNED_FIXTURE_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in) << "fixture file " << name << " in " << ORVANE_SIGNED_FIXTURE_DIR;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

TEST(SignedFixture, VerifiesWhatTheToolSignedAndNothingElse) {
  ASSERT_TRUE(sodiumReady());
  const std::string package = fixture("package.bin");
  std::string altered = package;
  altered.back() ^= 1;
  struct Case {
    const char* name;
    const std::string& package;
    const char* signature;
    const char* key;
    const char* expectedError;  // nullptr: verifies
  };
  const Case cases[] = {
      {"prehashed", package, "prehashed.minisig", "a.pub", nullptr},
      {"legacy", package, "legacy.minisig", "a.pub", nullptr},
      {"altered package", altered, "prehashed.minisig", "a.pub", "The signature verification failed"},
      {"altered package, legacy", altered, "legacy.minisig", "a.pub", "The signature verification failed"},
      {"another key", package, "other-key.minisig", "a.pub",
       "The signature was created with a different key than the one provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = verifySignature({reinterpret_cast<const std::uint8_t*>(c.package.data()), c.package.size()},
                                        base64(fixture(c.signature)), base64(fixture(c.key)));
    if (c.expectedError == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.expectedError);
    }
  }
}

}  // namespace
}  // namespace orvane::updater
