// Feeds arbitrary key and signature files to the minisign parsers, as a release manifest or a
// tampered settings value could. The input is the key file's text, a NUL byte, then the
// signature file's text; each is base64-encoded here as the settings and the manifest carry
// them, so the fuzzer works on the file format rather than on base64. The whole input also
// goes in as base64 text of its own, for the decoder.
//
// Besides crashes and sanitizer reports, it stops on a disagreement between the checks: a
// prepared pair whose parts do not parse on their own, or a package that the whole-buffer check
// and the streaming check judge differently (a download is judged by the second, a package held
// in memory by the first).

#include "updater/verify/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string outcome(const std::expected<void, std::string>& result) { return result ? "ok" : result.error(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane::updater;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)parsePublicKey(input);
  (void)parseSignature(input);

  const std::size_t split = std::min(input.find('\0'), input.size());
  const std::string key = base64(input.substr(0, split));
  const std::string signature = base64(split < input.size() ? input.substr(split + 1) : std::string_view{});

  const auto parsedKey = parsePublicKey(key);
  const auto parsedSignature = parseSignature(signature);
  if (parsedSignature && parsedSignature->trustedComment.find('\n') != std::string::npos)
    fail("a trusted comment runs past its line");

  auto prepared = prepareSignature(signature, key);
  if (!prepared) return 0;
  if (!parsedKey || !parsedSignature) fail("prepared a pair whose key or signature does not parse on its own");
  if (prepared->signature.keyId != prepared->publicKey.keyId) fail("prepared a pair of different key ids");

  // The package the seeds are signed over, so that the fuzzer starts from pairs that verify.
  static constexpr std::string_view kPackage = "orvane fuzz package\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(kPackage.data()), kPackage.size());
  const std::string whole = outcome(verifyPrepared(*prepared, bytes));
  if (outcome(verifySignature(bytes, signature, key)) != whole) fail("verifySignature and verifyPrepared disagree");

  if (auto streaming = PrehashVerifier::begin(*prepared)) {
    streaming->update(bytes.first(7));
    streaming->update(bytes.subspan(7));
    if (outcome(streaming->finish()) != whole) fail("the streaming check and the whole-buffer check disagree");
  } else if (prepared->signature.form == SignatureForm::Prehashed) {
    fail("a prehashed signature was refused for streaming");
  }
  return 0;
}
