/*
 * Makes key pairs and signatures by running the minisign command line through the shell and
 * returns the files it writes as base64 text. A key must be made before signing, because signing
 * passes the path of its secret key file to the tool. A non-zero exit status fails the running
 * test.
 */
#include "updater/verify/testing/signing.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

namespace orvane::updater::testing {

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One word for the shell whatever the text holds.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

void runOrFail(const std::string& commandLine) {
  // The braces make the redirection cover the whole command line, even several commands in a row.
  const std::string quiet = "{ " + commandLine + " ; } >/dev/null 2>&1";
  const int rc = std::system(quiet.c_str());
  ASSERT_EQ(rc, 0) << "command failed: " << commandLine;
}

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating zero: 3 bytes need 5 characters, cut to 4 here.
  text.resize(text.size() - 1);
  return text;
}

SigningKey makeSigningKey(const fs::path& folder, std::string_view name) {
  SigningKey key;
  key.secretKey = folder / fmt::format("{}.key", name);
  const auto pub = folder / fmt::format("{}.pub", name);
  runOrFail(fmt::format("minisign -G -W -f -p '{}' -s '{}'", pub.string(), key.secretKey.string()));
  key.publicKeyBase64 = base64(readWhole(pub));
  return key;
}

std::string signContent(const SigningKey& key, std::string_view content, SignatureForm form, const fs::path& folder,
                        std::optional<std::string_view> trustedComment) {
  static std::atomic<int> counter{0};
  const auto file = folder / fmt::format("package-{}.bin", counter++);
  // The temporary stream closes at the end of this statement, so the content is flushed before
  // minisign reads the file.
  std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  const auto signature = fs::path(file.string() + ".minisig");
  const std::string comment = trustedComment ? " -t " + shellQuoted(*trustedComment) : "";
  runOrFail(fmt::format("minisign -S -W {} -s '{}' -m '{}' -x '{}'{}", form == SignatureForm::Legacy ? "-l" : "",
                        key.secretKey.string(), file.string(), signature.string(), comment));
  return base64(readWhole(signature));
}

}  // namespace orvane::updater::testing
