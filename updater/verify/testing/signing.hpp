#pragma once

// Test helpers: minisign key pairs and signatures made by the real minisign tool while the
// tests run, so the checks are against the published format rather than this code's idea
// of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::updater::testing {

// Runs a command line through the shell; fails the current test when it exits non-zero.
void runOrFail(const std::string& commandLine);

// A minisign key pair made with the minisign tool, without a password.
struct SigningKey {
  std::filesystem::path secretKey;
  std::string publicKeyBase64;  // base64 of the whole public-key file, as the settings hold it
};
SigningKey makeSigningKey(const std::filesystem::path& folder, std::string_view name);

enum class SignatureForm { Prehashed, Legacy };
// Base64 of the whole signature file for `content`, as a manifest carries it. Without a
// trusted comment the signature carries minisign's own ("timestamp:… file:…"), as a package
// signed by hand does.
std::string signContent(const SigningKey& key, std::string_view content, SignatureForm form,
                        const std::filesystem::path& folder,
                        std::optional<std::string_view> trustedComment = std::nullopt);

std::string base64(std::string_view bytes);

}  // namespace orvane::updater::testing
