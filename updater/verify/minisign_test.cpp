/*
 * Checks verification from end to end: files made by the minisign command are altered in one
 * respect, encoded as base64 and passed to the code under test, and the exact error text is
 * compared. The MinisignTool fixture creates a temporary directory with two key pairs, "a" and
 * "b", once per suite, and sign produces a fresh signature file on each call. The parameterised
 * suite covers changes to the package and to both files. The remaining tests cover the outer
 * encoding, empty packages, streaming in pieces and a crypto library that cannot be initialized.
 */
#include "updater/verify/minisign.hpp"
#include "updater/verify/sodium_ready.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/support/missing_input.hpp"
#include "updater/verify/testing/signing.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;

// The texts are spelled out here instead of being taken from the shared message header, so that a
// change of wording there makes these tests fail. The first two stand on either side of the quoted
// base64 text.
constexpr const char* kNotDecodablePrefix = "The signature ";
constexpr const char* kNotDecodableMiddle = " could not be decoded, please check if it is a valid base64 string.";
constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr const char* kDifferentKey = "The signature was created with a different key than the one provided";
constexpr const char* kFailed = "The signature verification failed";

using testing::base64;

std::string fromBase64(std::string_view text) {
  // The text's own length is more than enough room, as base64 decodes to at most three quarters of
  // it. The result of the call is not examined, so this is for input known to be valid.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  bytes.resize(length);
  return bytes;
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  // The span does not own its bytes; the text must outlive it.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string readFile(const fs::path& path) {
  // A file that cannot be opened gives an empty string, which then shows up as a failed check in
  // the test that uses it.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of the statement, so the content is on disk before the
// tool is started.
void writeFile(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Line feeds are removed but carriage returns stay, and a final line feed adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string text;
  // The last line gets an ending too, so splitting and joining a file that ends in a line feed
  // gives it back unchanged.
  for (const auto& line : lines) text += line + std::string(end);
  return text;
}

// Replaces the two-byte algorithm tag at the start of a base64 line.
std::string retag(const std::string& line, std::string_view tag) {
  std::string bytes = fromBase64(line);
  // Key id and key or signature bytes keep their place, so a case that uses this tests the reading
  // of the tag and nothing else.
  bytes.replace(0, 2, tag);
  return base64(bytes);
}

// Key pairs and signatures are made by the real minisign tool while the tests run, so the
// checks are against the published format rather than against this code's idea of it.
class MinisignTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without the tool no directory is made and available_ stays false, which SetUp then reports
    // for each test.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvane-verify-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, which is why the pattern is a
    // modifiable string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = new fs::path(pattern);
    // Key "b" exists for the test that checks a signature against the wrong key.
    available_ = makeKey("a") && makeKey("b");
  }

  static void TearDownTestSuite() {
    // Setup may have stopped before the directory was made, so the pointer can be null here. It is
    // cleared afterwards because the suite derived from this fixture shares the static members and
    // runs the setup again.
    if (dir_ != nullptr) fs::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!available_)
      ORVANE_MISSING_INPUT("the minisign tool (Debian package minisign), which makes the keys and signatures");
  }

  static bool makeKey(const std::string& name) {
    const fs::path dir = *dir_;
    // The -W option makes a key without a password. Standard input comes from /dev/null, so the
    // tool cannot stop and wait for an answer.
    const std::string command = "minisign -G -W -p '" + (dir / (name + ".pub")).string() + "' -s '" +
                                (dir / (name + ".key")).string() + "' </dev/null >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  static std::string publicKeyFile(const std::string& name) { return readFile(*dir_ / (name + ".pub")); }

  // Returns the text of the signature file for `content`, signed with key `name`.
  static std::string sign(std::string_view content, SignatureForm form, const std::string& name = "a",
                          const std::string& trustedComment = "release 0.2.0") {
    const fs::path package = *dir_ / "package.bin";
    const fs::path signature = *dir_ / "package.bin.minisig";
    writeFile(package, content);
    // Every call uses the same two file names. Removing the old signature first means that a
    // failed run yields an empty text and not the signature of an earlier call.
    fs::remove(signature);
    // The -l option asks for the legacy form; without it the tool signs the digest.
    const std::string command = std::string("minisign -S ") + (form == SignatureForm::Legacy ? "-l " : "") + "-s '" +
                                (*dir_ / (name + ".key")).string() + "' -m '" + package.string() + "' -x '" +
                                signature.string() + "' -t '" + trustedComment + "' </dev/null >/dev/null 2>&1";
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and the text is returned all the same.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readFile(signature);
  }

  static inline fs::path* dir_ = nullptr;
  static inline bool available_ = false;
};

// The explicit length is needed because the content holds zero bytes, at which a plain literal
// would end. The count of 30 is made up of 29 written bytes and the literal's closing NUL, and
// must be adjusted whenever the text changes.
const std::string kPackage("MZ\x90\x00 release package bytes\n\xff\x00", 30);

// What one case starts from (a good package, signature file and key file) and the change it
// makes before the texts are base64-encoded the way the manifest and settings carry them.
struct Inputs {
  std::string package;
  std::string signatureFile;
  std::string publicKeyFile;
};

struct VerifyCase {
  std::string name;
  SignatureForm form;
  std::function<void(Inputs&)> change;
  std::string expected;  // empty: the package must verify

  // Names the case in test output, as the stored function has no readable form.
  friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture's suite setup also runs for this suite, with a directory and keys of its own.
class VerifySignatureTest : public MinisignTool, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifySignatureTest, GivesTheExpectedOutcome) {
  const VerifyCase& c = GetParam();
  // Each case signs the package afresh, so one case's change cannot reach another.
  Inputs in{kPackage, sign(kPackage, c.form), publicKeyFile("a")};
  // The change is made on the decoded files, and encoding comes after it. The outer base64 is
  // therefore valid in every case, and what fails is the content inside.
  c.change(in);
  const auto result = verifySignature(asBytes(in.package), base64(in.signatureFile), base64(in.publicKeyFile));
  if (c.expected.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

// Edits line `index` (0-based) of the signature or key file.
std::function<void(Inputs&)> editSignatureLine(std::size_t index, std::function<std::string(std::string)> edit) {
  // Captured by copy, because the returned function runs long after this call has ended. Index 1
  // is the signature line, 2 the trusted comment and 3 the global signature.
  return [=](Inputs& in) {
    auto lines = splitLines(in.signatureFile);
    // at() throws if the file has fewer lines than expected, so a wrong index cannot pass
    // unnoticed.
    lines.at(index) = edit(lines.at(index));
    in.signatureFile = joinLines(lines);
  };
}

std::function<void(Inputs&)> editKeyLine(std::size_t index, std::function<std::string(std::string)> edit) {
  return [=](Inputs& in) {
    auto lines = splitLines(in.publicKeyFile);
    lines.at(index) = edit(lines.at(index));
    in.publicKeyFile = joinLines(lines);
  };
}

std::function<void(Inputs&)> keepSignatureLines(std::size_t count) {
  return [=](Inputs& in) {
    auto lines = splitLines(in.signatureFile);
    // Used to shorten the file: 2 keeps the signature line but no trusted comment, and 3 leaves
    // out the global signature.
    lines.resize(count);
    in.signatureFile = joinLines(lines);
  };
}

const auto kUnchanged = [](Inputs&) {};

// Layout faults expect the encoding message, unknown tags the algorithm message, and well-formed
// files that do not fit the package the verification message. The length cases stay valid base64
// on purpose: cutting four symbols from the signature line removes three bytes, so 74 become 71,
// and the key line goes from 42 bytes to 41. They thus reach the length check and are not stopped
// by the decoder.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifySignatureTest,
    ::testing::Values(
        VerifyCase{"GoodPrehashed", SignatureForm::Prehashed, kUnchanged, ""},
        VerifyCase{"GoodLegacy", SignatureForm::Legacy, kUnchanged, ""},
        VerifyCase{"CrlfLineEnds", SignatureForm::Prehashed,
                   [](Inputs& in) {
                     // Splitting removes the line feeds and joining puts a carriage return before
                     // each, in both files.
                     in.signatureFile = joinLines(splitLines(in.signatureFile), "\r\n");
                     in.publicKeyFile = joinLines(splitLines(in.publicKeyFile), "\r\n");
                   },
                   ""},
        VerifyCase{"NoFinalLineFeed", SignatureForm::Prehashed,
                   [](Inputs& in) {
                     // The last line now ends with the text itself, a separate branch in the line
                     // splitter.
                     in.signatureFile.pop_back();
                     in.publicKeyFile.pop_back();
                   },
                   ""},
        VerifyCase{"LinesAfterTheFourthIgnored", SignatureForm::Prehashed,
                   [](Inputs& in) {
                     // These become the fifth line and onward of the signature file. In the
                     // two-line key file the additions are lines three and four, which the key
                     // parser does not read.
                     in.signatureFile += "not base64 at all\n\nmore\n";
                     in.publicKeyFile += "ignored\nRWQ=\n";
                   },
                   ""},
        VerifyCase{"KeyTaggedUpperD", SignatureForm::Prehashed,
                   editKeyLine(1, [](std::string l) { return retag(l, "ED"); }), ""},
        VerifyCase{"PackageByteChangedPrehashed", SignatureForm::Prehashed,
                   [](Inputs& in) { in.package[5] ^= 1; }, kFailed},
        VerifyCase{"PackageByteChangedLegacy", SignatureForm::Legacy,
                   [](Inputs& in) { in.package.back() ^= 0x80; }, kFailed},
        VerifyCase{"PackageTruncated", SignatureForm::Prehashed,
                   [](Inputs& in) { in.package.pop_back(); }, kFailed},
        VerifyCase{"TrustedCommentChanged", SignatureForm::Prehashed,
                   editSignatureLine(2, [](std::string l) { return l + "!"; }), kFailed},
        VerifyCase{"SignatureBytesChanged", SignatureForm::Prehashed,
                   editSignatureLine(1,
                                     [](std::string l) {
                                       std::string b = fromBase64(l);
                                       // Byte 40 is past the tag and the key id, at position 30 of
                                       // the signature proper. The file still parses and the ids
                                       // still match, so the failure comes from the cryptographic
                                       // check.
                                       b[40] ^= 1;
                                       return base64(b);
                                     }),
                   kFailed},
        VerifyCase{"TrustedCommentPrefixWrong", SignatureForm::Prehashed,
                   editSignatureLine(2, [](std::string l) { return "trusted comment:" + l.substr(17); }),
                   kInvalidEncoding},
        VerifyCase{"TrustedCommentLineUntrusted", SignatureForm::Prehashed,
                   editSignatureLine(2, [](std::string l) { return "un" + l; }), kInvalidEncoding},
        VerifyCase{"OnlyTwoLines", SignatureForm::Prehashed, keepSignatureLines(2), kInvalidEncoding},
        VerifyCase{"GlobalSignatureMissing", SignatureForm::Prehashed, keepSignatureLines(3),
                   kInvalidEncoding},
        VerifyCase{"SignatureLineTooShort", SignatureForm::Prehashed,
                   editSignatureLine(1, [](std::string l) { return l.substr(4); }), kInvalidEncoding},
        VerifyCase{"SignatureLineNotBase64", SignatureForm::Prehashed,
                   editSignatureLine(1, [](std::string l) { return l + " "; }), kInvalidEncoding},
        VerifyCase{"GlobalSignatureTooLong", SignatureForm::Prehashed,
                   editSignatureLine(3, [](std::string l) { return base64(fromBase64(l) + "x"); }),
                   kInvalidEncoding},
        VerifyCase{"KeyLineTooShort", SignatureForm::Prehashed,
                   editKeyLine(1, [](std::string l) { return base64(fromBase64(l).substr(1)); }),
                   kInvalidEncoding},
        VerifyCase{"KeyFileOneLine", SignatureForm::Prehashed,
                   [](Inputs& in) { in.publicKeyFile = splitLines(in.publicKeyFile)[0] + "\n"; },
                   kInvalidEncoding},
        VerifyCase{"SignatureTagUnknown", SignatureForm::Prehashed,
                   editSignatureLine(1, [](std::string l) { return retag(l, "Ex"); }), kUnsupported},
        VerifyCase{"SignatureTagLowercase", SignatureForm::Legacy,
                   editSignatureLine(1, [](std::string l) { return retag(l, "ed"); }), kUnsupported},
        VerifyCase{"KeyTagUnknown", SignatureForm::Prehashed,
                   editKeyLine(1, [](std::string l) { return retag(l, "Xd"); }), kUnsupported},
        // A malformed key is reported even when the signature is malformed too.
        VerifyCase{"KeyCheckedBeforeSignature", SignatureForm::Prehashed,
                   [](Inputs& in) {
                     // This is valid UTF-8 with too few lines, giving the encoding message,
                     // whereas the signature below would give the algorithm message. The two texts
                     // differ, so the result shows which input was read first.
                     in.publicKeyFile = "one line";
                     // The helper returns a function, which is called at once on the same inputs.
                     editSignatureLine(1, [](std::string l) { return retag(l, "Ex"); })(in);
                   },
                   kInvalidEncoding},
        // Changing the tag alone leaves the signature over the digest in place, so the
        // legacy reading must fail rather than verify the wrong message.
        VerifyCase{"PrehashedRelabelledLegacy", SignatureForm::Prehashed,
                   editSignatureLine(1, [](std::string l) { return retag(l, "Ed"); }), kFailed}),
    [](const auto& info) { return info.param.name; });

TEST_F(MinisignTool, SignatureFromAnotherKeyIsNamedAsSuch) {
  for (SignatureForm form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    const auto result =
        verifySignature(asBytes(kPackage), base64(sign(kPackage, form, "b")), base64(publicKeyFile("a")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kDifferentKey);
  }
}

TEST_F(MinisignTool, BadBase64OfEitherInputGivesTheDecoderMessage) {
  const std::string key = base64(publicKeyFile("a"));
  const std::string sig = base64(sign(kPackage, SignatureForm::Prehashed));
  struct Case {
    std::string signature, key, expected;
  };
  // The first two cases hold for any text length: taking one character off the end leaves the
  // padding wrong whether the text ended in none, one or two "=" signs, and adding "==" does not
  // mend it. In "QUB=" the B stands for 1, which sets one of the two unused bits. The line feed in
  // the last case is reported as a symbol because symbols are checked before padding.
  const Case cases[] = {
      {sig, key.substr(0, key.size() - 1), "Invalid padding"},
      {sig.substr(0, sig.size() - 1) + "==", key, "Invalid padding"},
      {sig, "dW50#", "Invalid symbol 35, offset 4."},
      {"QUB=", key, "Invalid last symbol 66, offset 2."},
      {sig + "\n", key, "Invalid symbol 10, offset " + std::to_string(sig.size()) + "."},
  };
  for (const Case& c : cases) {
    const auto result = verifySignature(asBytes(kPackage), c.signature, c.key);
    ASSERT_FALSE(result.has_value()) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST_F(MinisignTool, NonUtf8InputIsNamedInTheMessage) {
  const std::string key = base64(publicKeyFile("a"));
  const std::string sig = base64(sign(kPackage, SignatureForm::Prehashed));
  // Lone continuation byte, overlong slash, encoded surrogate: none of them is UTF-8 text.
  for (const std::string& bytes :
       {std::string("\x80 comment"), std::string("a\xc0\xafz"), std::string("\xed\xa0\x80")}) {
    // The encoding is valid, so the decoder lets it through and the UTF-8 check has to refuse it.
    const std::string bad = base64(bytes);
    // The same bytes are tried once as the signature and once as the key, each time beside a good
    // partner. Both give the same text, including the advice about the signature file.
    for (const auto& [signature, pubkey] : {std::pair{bad, key}, std::pair{sig, bad}}) {
      const auto result = verifySignature(asBytes(kPackage), signature, pubkey);
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().starts_with(kNotDecodablePrefix + bad + kNotDecodableMiddle)) << result.error();
      EXPECT_NE(result.error().find(".sig file"), std::string::npos) << result.error();
    }
  }
}

TEST_F(MinisignTool, EmptyPackageVerifiesOnlyAgainstAnEmptySignature) {
  const std::string key = base64(publicKeyFile("a"));
  for (SignatureForm form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    const std::string signedEmpty = base64(sign("", form));
    const std::string signedFull = base64(sign(kPackage, form));
    // An empty span may carry a null pointer, so this also covers hashing and verifying zero bytes
    // with no buffer behind them.
    EXPECT_TRUE(verifySignature({}, signedEmpty, key).has_value());
    EXPECT_EQ(verifySignature({}, signedFull, key).error(), kFailed);
    EXPECT_EQ(verifySignature(asBytes("x"), signedEmpty, key).error(), kFailed);
  }
}

TEST_F(MinisignTool, PreparedSignatureTellsTheForm) {
  const std::string key = base64(publicKeyFile("a"));
  const auto prehashed = prepareSignature(base64(sign(kPackage, SignatureForm::Prehashed)), key);
  const auto legacy = prepareSignature(base64(sign(kPackage, SignatureForm::Legacy)), key);
  ASSERT_TRUE(prehashed.has_value());
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(prehashed->signature.form, SignatureForm::Prehashed);
  // The default comment of sign, with the prefix already removed.
  EXPECT_EQ(prehashed->signature.trustedComment, "release 0.2.0");
  EXPECT_EQ(legacy->signature.form, SignatureForm::Legacy);
  // The legacy form needs the whole package, so streaming is refused and the buffer check on the
  // next line is the way to verify it.
  EXPECT_FALSE(PrehashVerifier::begin(*legacy).has_value());
  EXPECT_TRUE(verifyPrepared(*legacy, asBytes(kPackage)).has_value());
}

TEST_F(MinisignTool, StreamingHashMatchesTheWholeBufferCheck) {
  std::string package(100000, '\0');
  // The factor 31 is odd, so the values run through all 256 bytes before they repeat, and
  // neighbouring bytes differ. A lost or misplaced piece therefore changes the content.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 31 + 7);
  const auto prepared = prepareSignature(base64(sign(package, SignatureForm::Prehashed)), base64(publicKeyFile("a")));
  ASSERT_TRUE(prepared.has_value()) << prepared.error();

  // The sizes give two pieces (65536 and 34464 bytes), 25 pieces, and one. As 4093 is no multiple
  // of BLAKE2b's 128-byte block, those pieces end in the middle of blocks and exercise the
  // carry-over between updates.
  for (std::size_t pieceSize : {std::size_t{1} << 16, std::size_t{4093}, package.size()}) {
    // begin takes its argument by value, so the same prepared pair can be used for every size.
    auto verifier = PrehashVerifier::begin(*prepared);
    ASSERT_TRUE(verifier.has_value());
    // An empty piece must leave the digest as it was.
    verifier->update({});
    for (std::size_t at = 0; at < package.size(); at += pieceSize) {
      verifier->update(asBytes(std::string_view(package).substr(at, pieceSize)));
    }
    EXPECT_TRUE(verifier->finish().has_value()) << pieceSize;
    // The digest is spent; a second finish must not report success.
    EXPECT_EQ(verifier->finish().error(), kFailed);
  }

  auto verifier = PrehashVerifier::begin(*prepared);
  ASSERT_TRUE(verifier.has_value());
  // Covers offsets 0 to 4999; the next piece starts at 5001.
  verifier->update(asBytes(std::string_view(package).substr(0, 5000)));
  verifier->update(asBytes(std::string_view(package).substr(5001)));  // one byte lost
  EXPECT_EQ(verifier->finish().error(), kFailed);
}

TEST_F(MinisignTool, NothingVerifiesWhenTheLibraryCouldNotBeInitialized) {
  const std::string key = base64(publicKeyFile("a"));
  const auto good = [&](SignatureForm form) {
    return verifySignature(asBytes(kPackage), base64(sign(kPackage, form)), key);
  };
  // The switch affects this process; the minisign command runs in its own and goes on producing
  // good signatures, so each refusal below comes from the check itself.
  sodium_testing::failInitialization(true);
  for (SignatureForm form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    const auto refused = good(form);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kSodiumUnavailable);
  }
  // Parsing and comparing ids does not depend on initialization, so preparing still succeeds and
  // the refusal comes with the final verdict.
  const auto prepared = prepareSignature(base64(sign(kPackage, SignatureForm::Prehashed)), key);
  ASSERT_TRUE(prepared.has_value());
  auto verifier = PrehashVerifier::begin(*prepared);
  ASSERT_TRUE(verifier.has_value());
  // Feeding reports nothing, so a caller learns of the problem from finish.
  verifier->update(asBytes(kPackage));
  EXPECT_EQ(verifier->finish().error(), kSodiumUnavailable);
  // Switched back for the tests that follow. The good result after it shows that a refusal is not
  // remembered once the library is available.
  sodium_testing::failInitialization(false);
  EXPECT_TRUE(good(SignatureForm::Prehashed).has_value());
}

}  // namespace
}  // namespace orvane::updater
