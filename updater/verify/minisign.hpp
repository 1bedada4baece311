#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::updater {

// Checks a release package against its minisign signature. Both texts are base64 of the
// whole key file and the whole signature file, as the manifest and the settings carry them.
// The result is one of the fixed failure texts, or the base64 decoder's message.
std::expected<void, std::string> verifySignature(std::span<const std::uint8_t> package,
                                                 std::string_view signatureBase64, std::string_view pubkeyBase64);

enum class SignatureForm {
  Prehashed,  // "ED": the signature covers the package's BLAKE2b-512 digest
  Legacy,     // "Ed": the signature covers the package bytes themselves
};

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  SignatureForm form = SignatureForm::Prehashed;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> globalSignature{};
};

std::expected<MinisignPublicKey, std::string> parsePublicKey(std::string_view pubkeyBase64);
std::expected<MinisignSignature, std::string> parseSignature(std::string_view signatureBase64);

// Key and signature, parsed and matched to each other before any package byte is seen.
// A download can prepare this when it starts and learn which form it has to feed.
struct PreparedSignature {
  MinisignPublicKey publicKey;
  MinisignSignature signature;
};

// Everything the check does that does not need the package: both texts parsed, in the
// order key first, then signature, then the key-id comparison. A caller that prepares
// before downloading should hold back a failure until the download itself has ended well,
// so the page sees download failures before signature failures.
std::expected<PreparedSignature, std::string> prepareSignature(std::string_view signatureBase64,
                                                               std::string_view pubkeyBase64);

// The package-dependent rest of the check, for a package held whole in memory.
std::expected<void, std::string> verifyPrepared(const PreparedSignature& prepared,
                                                std::span<const std::uint8_t> package);

// Hashes a prehashed-form package piece by piece while it arrives, so that the digest is
// ready the moment the body ends. The legacy form signs the bytes themselves and cannot be
// checked this way; begin() refuses it and the caller uses verifyPrepared on the buffer.
class PrehashVerifier {
 public:
  static std::optional<PrehashVerifier> begin(PreparedSignature prepared);

  PrehashVerifier(PrehashVerifier&&) noexcept;
  PrehashVerifier& operator=(PrehashVerifier&&) noexcept;
  ~PrehashVerifier();

  void update(std::span<const std::uint8_t> piece);

  // Ends the hash and runs the remaining checks; the verifier cannot be fed afterwards.
  std::expected<void, std::string> finish();

 private:
  struct HashState;
  struct HashStateDeleter {
    void operator()(HashState* state) const;
  };

  explicit PrehashVerifier(PreparedSignature prepared);

  PreparedSignature prepared_;
  std::unique_ptr<HashState, HashStateDeleter> state_;
};

}  // namespace orvane::updater
