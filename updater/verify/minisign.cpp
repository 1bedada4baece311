/*
 * Turns the base64 texts of a key file and a signature file into fixed-size fields and decides
 * whether a package matches them. Each text passes through outer base64, a UTF-8 check and a split
 * into lines before the lines that carry bytes are decoded in turn. prepareSignature pairs the two
 * results; verifyPrepared then takes a whole package, while PrehashVerifier takes it in pieces
 * through begin, update and finish. Both routes build the signed message their own way and hand it
 * to checkSignatures for the verdict.
 */
#include "updater/verify/minisign.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "base/utf8/utf8.hpp"
#include "updater/verify/base64.hpp"
#include "updater/verify/messages.hpp"
#include "updater/verify/sodium_ready.hpp"

namespace orvane::updater {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
// Algorithm tag, key id, then key: 42 bytes. The signature line has the same first ten bytes,
// followed by 64 of signature, 74 in all.
constexpr std::size_t kPublicKeyLength = 2 + 8 + 32;
constexpr std::size_t kSignatureLength = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureLength = 64;
// The signer hashes to 64 bytes, so another digest length would make every prehashed signature
// fail.
constexpr std::size_t kDigestLength = crypto_generichash_BYTES_MAX;
static_assert(kDigestLength == 64);

// Every check ends in checkSignatures, which refuses when the library could not be
// initialized; the calls before it only make sure initialization was tried first.
void ensureSodium() { (void)sodiumReady(); }

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Both inputs are base64 of a text file; the decoded bytes must be UTF-8 text.
std::expected<std::string, std::string> decodeMinisignFile(std::string_view base64) {
  auto bytes = decodeCanonicalBase64(base64);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::string text(bytes->begin(), bytes->end());
  if (!utf8::isValid(text)) {
    return std::unexpected(fmt::format(verify_text::kNotDecodable, base64));
  }
  return text;
}

// Lines end at a line feed, a carriage return just before it is dropped, and only the
// first four lines of either file mean anything.
std::vector<std::string_view> firstLines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and "b"
  // with no empty third line; a carriage return at the very end of the text, with no line feed
  // after it, stays.
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < 4) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

std::expected<std::vector<std::uint8_t>, std::string> decodeLine(std::string_view line, std::size_t length) {
  auto bytes = decodeCanonicalBase64(line);
  // The decoder's own message is dropped here, since its offset would refer to the inner line and
  // not to the text the caller passed in. The exact length also lets callers index the fields
  // without further checks.
  if (!bytes || bytes->size() != length) return failure(verify_text::kInvalidEncoding);
  return std::move(*bytes);
}

bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                   const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

// The last two steps, shared by the whole-buffer and the streaming forms: the signature
// over the message (the package or its digest), then the global signature that binds the
// trusted comment to it.
std::expected<void, std::string> checkSignatures(const PreparedSignature& prepared,
                                                 std::span<const std::uint8_t> message) {
  if (!sodiumReady()) return failure(kSodiumUnavailable);
  const MinisignSignature& sig = prepared.signature;
  if (!verifyEd25519(sig.signature, message, prepared.publicKey.key)) {
    return failure(verify_text::kVerificationFailed);
  }
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix. A changed comment passes the first check and is caught by this one.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (!verifyEd25519(sig.globalSignature, global, prepared.publicKey.key)) {
    return failure(verify_text::kVerificationFailed);
  }
  return {};
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parsePublicKey(std::string_view pubkeyBase64) {
  auto text = decodeMinisignFile(pubkeyBase64);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto lines = firstLines(*text);
  // The first line is a free comment and is never looked at; the second carries the key.
  if (lines.size() < 2) return failure(verify_text::kInvalidEncoding);
  auto bytes = decodeLine(lines[1], kPublicKeyLength);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Both tags are accepted because the key itself is the same for either signature form; the form
  // is read from the signature file.
  if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
    return failure(verify_text::kUnsupportedAlgorithm);
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, key.keyId.size(), key.keyId.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

std::expected<MinisignSignature, std::string> parseSignature(std::string_view signatureBase64) {
  auto text = decodeMinisignFile(signatureBase64);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto lines = firstLines(*text);
  if (lines.size() < 2) return failure(verify_text::kInvalidEncoding);
  auto bytes = decodeLine(lines[1], kSignatureLength);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // The order of these checks decides which error is reported: a broken layout is named before an
  // unknown algorithm tag.
  if (lines.size() < 4) return failure(verify_text::kInvalidEncoding);
  auto global = decodeLine(lines[3], kGlobalSignatureLength);
  if (!global) return std::unexpected(std::move(global.error()));
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return failure(verify_text::kInvalidEncoding);

  MinisignSignature sig;
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    sig.form = SignatureForm::Prehashed;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    sig.form = SignatureForm::Legacy;
  } else {
    return failure(verify_text::kUnsupportedAlgorithm);
  }
  // Bytes 0 and 1 are the tag, 2 to 9 the key id, and 10 to 73 the signature.
  std::copy_n(bytes->begin() + 2, sig.keyId.size(), sig.keyId.begin());
  std::copy_n(bytes->begin() + 10, sig.signature.size(), sig.signature.begin());
  // Copied into an owned string, because the line is a view into text that ends with this
  // function.
  sig.trustedComment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  std::copy(global->begin(), global->end(), sig.globalSignature.begin());
  return sig;
}

std::expected<PreparedSignature, std::string> prepareSignature(std::string_view signatureBase64,
                                                               std::string_view pubkeyBase64) {
  auto key = parsePublicKey(pubkeyBase64);
  if (!key) return std::unexpected(std::move(key.error()));
  auto sig = parseSignature(signatureBase64);
  if (!sig) return std::unexpected(std::move(sig.error()));
  // The id is just a label, so a match proves nothing about the package; comparing it gives a
  // clearer message than a failed verification would.
  if (sig->keyId != key->keyId) return failure(verify_text::kDifferentKey);
  return PreparedSignature{*key, std::move(*sig)};
}

std::expected<void, std::string> verifyPrepared(const PreparedSignature& prepared,
                                                std::span<const std::uint8_t> package) {
  if (prepared.signature.form == SignatureForm::Legacy) return checkSignatures(prepared, package);
  // libsodium must be initialized before its hash is used, so this has to stay ahead of the call
  // below.
  ensureSodium();
  std::array<std::uint8_t, kDigestLength> digest{};
  // The null key of length 0 selects plain, unkeyed BLAKE2b.
  crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
  return checkSignatures(prepared, digest);
}

std::expected<void, std::string> verifySignature(std::span<const std::uint8_t> package,
                                                 std::string_view signatureBase64, std::string_view pubkeyBase64) {
  auto prepared = prepareSignature(signatureBase64, pubkeyBase64);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return verifyPrepared(*prepared, package);
}

// Defined here so that the header needs no libsodium types.
struct PrehashVerifier::HashState {
  crypto_generichash_state state;
};

void PrehashVerifier::HashStateDeleter::operator()(HashState* state) const {
  sodium_memzero(state, sizeof(*state));
  delete state;
}

PrehashVerifier::PrehashVerifier(PreparedSignature prepared) : prepared_(std::move(prepared)), state_(new HashState) {
  ensureSodium();
  // The length given here must equal the one passed to the final call in finish.
  crypto_generichash_init(&state_->state, nullptr, 0, kDigestLength);
}

// A moved-from verifier has no hash state: update then ignores its input and finish refuses.
PrehashVerifier::PrehashVerifier(PrehashVerifier&&) noexcept = default;
PrehashVerifier& PrehashVerifier::operator=(PrehashVerifier&&) noexcept = default;
PrehashVerifier::~PrehashVerifier() = default;

std::optional<PrehashVerifier> PrehashVerifier::begin(PreparedSignature prepared) {
  // Refused before any state is allocated; the caller still has its own copy of the pair if it
  // passed one.
  if (prepared.signature.form != SignatureForm::Prehashed) return std::nullopt;
  return PrehashVerifier(std::move(prepared));
}

void PrehashVerifier::update(std::span<const std::uint8_t> piece) {
  // After finish the state is gone, and further pieces are dropped without an error.
  if (state_) crypto_generichash_update(&state_->state, piece.data(), piece.size());
}

std::expected<void, std::string> PrehashVerifier::finish() {
  // A second finish has no digest left to check; refusing is the only safe answer.
  if (!state_) return failure(verify_text::kVerificationFailed);
  std::array<std::uint8_t, kDigestLength> digest{};
  crypto_generichash_final(&state_->state, digest.data(), digest.size());
  // Released before the verdict is known, so a failed check cannot be retried on the same verifier
  // either.
  state_.reset();
  return checkSignatures(prepared_, digest);
}

}  // namespace orvane::updater
