// Compiles the executable's resource script with the MinGW resource compiler and reads the
// resulting .res file back, so the icon group, version information and manifest are checked
// as Windows will see them rather than as the script text reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/missing_input.hpp"
#include "tests/support/source_tree.hpp"

namespace {

namespace fs = std::filesystem;

// 1033 is 0x0409, the Windows language id.
constexpr std::uint16_t kEnglishUnitedStates = 1033;
// These four are the type numbers Windows predefines as RT_ICON, RT_GROUP_ICON, RT_VERSION and
// RT_MANIFEST.
constexpr std::uint16_t kTypeIcon = 3;
constexpr std::uint16_t kTypeGroupIcon = 14;
constexpr std::uint16_t kTypeVersion = 16;
constexpr std::uint16_t kTypeManifest = 24;

// A file that cannot be opened gives an empty vector and no error, so callers have to notice
// missing content themselves.
std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian reader over a byte range that records, instead of overrunning, a read past
// the end, so a malformed file fails the test rather than the process.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // take has already moved the position on, so the byte just read lies behind it. A failed read
  // gives 0, which the caller can tell from a real zero only by asking failed().
  std::uint8_t u8() { return take(1) ? bytes_[pos_ - 1] : 0; }
  // The bytes B0 04 give 0x04B0.
  std::uint16_t u16() { return take(2) ? static_cast<std::uint16_t>(bytes_[pos_ - 2] | bytes_[pos_ - 1] << 8) : 0; }
  std::uint32_t u32() {
    // The low half is read in a statement of its own because the operands of | have no fixed order
    // of evaluation.
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  std::span<const std::uint8_t> bytes(std::size_t n) {
    return take(n) ? bytes_.subspan(pos_ - n, n) : std::span<const std::uint8_t>();
  }
  // A NUL-terminated UTF-16 text; the resources here are ASCII, so each unit becomes a char.
  std::string utf16z() {
    std::string out;
    // Running into the end without a terminator ends the text but is not recorded as a failure,
    // unless a single odd byte is left over.
    while (!failed_ && pos_ < bytes_.size()) {
      const std::uint16_t unit = u16();
      if (unit == 0) break;
      out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
  }
  // Rounds up to a multiple of four, counted from the start of this reader's range: 5 becomes 8
  // and 8 stays 8. Stopping at the end lets the last item lack its padding.
  void alignTo4() { pos_ = std::min(bytes_.size(), (pos_ + 3) & ~std::size_t{3}); }
  std::size_t pos() const { return pos_; }
  // A target past the end is cut back silently; it shows only if something is read afterwards.
  void seek(std::size_t pos) { pos_ = std::min(pos, bytes_.size()); }
  bool atEnd() const { return pos_ >= bytes_.size(); }
  bool failed() const { return failed_; }

 private:
  bool take(std::size_t n) {
    // Compares with what is left instead of adding n to the position, which could overflow for a
    // huge n. The position never passes the size, so the subtraction cannot wrap. Once a read has
    // failed all later ones fail too, so one check after a series of reads is enough.
    if (failed_ || bytes_.size() - pos_ < n) {
      failed_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }
  // A view only: the bytes must outlive the reader and the spans it gives out.
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

struct Resource {
  std::optional<std::uint16_t> typeId;  // numeric type, or empty for a named type
  std::optional<std::uint16_t> nameId;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
};

// A type or name field: 0xFFFF then a 16-bit id, or a NUL-terminated UTF-16 string.
std::optional<std::uint16_t> readId(Reader& r) {
  // Looks ahead on a copy, because a first unit other than 0xFFFF is already part of the string
  // and must not be consumed.
  Reader peek = r;
  if (peek.u16() == 0xFFFF) {
    r.u16();
    return r.u16();
  }
  // The string is skipped to keep the position right, but its text is dropped; named resources are
  // not told apart here.
  r.utf16z();
  return std::nullopt;
}

// Returns nothing as soon as an entry reads past the end. An empty file gives an empty list
// instead, which the tests catch when they look for their resources.
std::optional<std::vector<Resource>> parseRes(std::span<const std::uint8_t> file) {
  std::vector<Resource> out;
  Reader r(file);
  while (!r.atEnd()) {
    // The header size counts from the start of the entry, including the two size fields, so the
    // start has to be remembered.
    const std::size_t start = r.pos();
    const std::uint32_t dataSize = r.u32();
    const std::uint32_t headerSize = r.u32();
    Resource res;
    res.typeId = readId(r);
    res.nameId = readId(r);
    r.alignTo4();
    r.u32();  // data version
    r.u16();  // memory flags
    res.language = r.u16();
    r.u32();  // version
    r.u32();  // characteristics
    // The stated header size, not the sum of the fields read, decides where the data begins.
    r.seek(start + headerSize);
    const auto data = r.bytes(dataSize);
    res.data.assign(data.begin(), data.end());
    // The data size leaves out the padding before the next entry.
    r.alignTo4();
    if (r.failed()) return std::nullopt;
    // The file opens with an empty entry that only marks it as a 32-bit resource file.
    if (!(out.empty() && dataSize == 0 && res.typeId == 0)) out.push_back(std::move(res));
  }
  return out;
}

// One node of the version resource: length, value length, type, key, value, children.
struct VersionNode {
  std::string key;
  std::vector<std::uint8_t> value;  // raw bytes of the value
  std::vector<VersionNode> children;
};

// The range may be longer than the node: the node's own length field says where it ends, and what
// lies behind belongs to its siblings.
std::optional<VersionNode> parseVersionNode(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  const std::uint16_t length = r.u16();
  const std::uint16_t valueLength = r.u16();
  const std::uint16_t type = r.u16();
  // Six bytes are the three fields just read. The upper bound is needed for first(length) below,
  // and the lower one also guarantees that the child loop moves forward.
  if (length > bytes.size() || length < 6) return std::nullopt;
  // A second reader limited to this node, so that a wrong value length cannot reach into the next
  // one.
  Reader node(bytes.first(length));
  node.seek(6);
  VersionNode out;
  out.key = node.utf16z();
  // Key and value are followed by padding to four bytes, measured from the node's start. Children
  // start on such a boundary themselves, so the counts agree at every depth.
  node.alignTo4();
  // Text values count their length in UTF-16 units, binary ones in bytes.
  const auto value = node.bytes(type == 1 ? valueLength * std::size_t{2} : valueLength);
  out.value.assign(value.begin(), value.end());
  node.alignTo4();
  while (!node.atEnd() && !node.failed()) {
    // Hands over the rest of this node and not of the whole range, so a child longer than its
    // parent is refused.
    auto child = parseVersionNode(bytes.subspan(node.pos(), length - node.pos()));
    if (!child) return std::nullopt;
    // The parsed child does not carry its length, so the length is read again from its first two
    // bytes. It excludes the padding behind the child, which the alignment then skips.
    Reader sizeOf(bytes.subspan(node.pos()));
    node.seek(node.pos() + sizeOf.u16());
    node.alignTo4();
    out.children.push_back(std::move(*child));
  }
  if (node.failed() || r.failed()) return std::nullopt;
  return out;
}

std::string utf16Value(const std::vector<std::uint8_t>& value) {
  Reader r(value);
  return r.utf16z();
}

// Takes the bytes over one to one, without decoding.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // Moves on by one character after a hit, so overlapping matches count too.
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

class WindowsResources : public ::testing::Test {
 protected:
  // Runs before each test, so every one compiles the script anew. A fatal failure in here keeps
  // the test body from running.
  void SetUp() override {
    if (std::string(ORVANE_WINDRES).empty())
      ORVANE_MISSING_INPUT(
          "x86_64-w64-mingw32-windres, not found at configure time (Debian package binutils-mingw-w64-x86-64)");
    const fs::path root = orvane::test_support::sourceDir();
    // The cases run as separate processes side by side: each compiles into a file of its own,
    // so one case's clean-up never removes the file another is reading.
    const fs::path output =
        orvane::test_support::binaryDir() / (std::string("windows_resources_test.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".res");
    // Without this, a file left by an earlier run could be parsed in place of a fresh one.
    fs::remove(output);
    // The tool names are string literals from the build and join with the text around them. Single
    // quotes let the shell accept paths with spaces.
    const std::string command = "'" ORVANE_WINDRES "' --preprocessor='" ORVANE_RC_PREPROCESSOR
                                "' --preprocessor-arg=-E --preprocessor-arg=-xc"
                                " --preprocessor-arg=-DRC_INVOKED -I '" +
                                root.string() + "' -O res -o '" + output.string() + "' '" +
                                (root / "platform/windows-resources/orvane-terminal.rc").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto parsed = parseRes(readFile(output));
    ASSERT_TRUE(parsed) << "malformed .res file";
    resources_ = std::move(*parsed);
  }

  // An empty id compares unequal to any number, so named resources are passed over. The pointer
  // refers into resources_ and holds as long as that vector is left alone.
  const Resource* find(std::uint16_t type, std::uint16_t name) const {
    for (const Resource& res : resources_)
      if (res.typeId == type && res.nameId == name) return &res;
    return nullptr;
  }

  std::vector<Resource> resources_;
};

TEST_F(WindowsResources, EverythingIsInEnglishUnitedStates) {
  // With no resources at all the loop below would pass without checking anything.
  ASSERT_FALSE(resources_.empty());
  for (const Resource& res : resources_)
    EXPECT_EQ(res.language, kEnglishUnitedStates)
        << "type " << res.typeId.value_or(0) << " name " << res.nameId.value_or(0);
  // Six icons, one group, one version, one manifest, and nothing else.
  EXPECT_EQ(resources_.size(), 9u);
}

TEST_F(WindowsResources, IconGroupListsSixPngIconsInOrder) {
  const Resource* group = find(kTypeGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  Reader r(group->data);
  EXPECT_EQ(r.u16(), 0);  // reserved
  EXPECT_EQ(r.u16(), 1);  // icons, not cursors
  // Fatal, because the loop reads exactly six entries.
  ASSERT_EQ(r.u16(), 6);
  const unsigned expectedSides[] = {32, 16, 24, 48, 64, 256};
  for (unsigned side : expectedSides) {
    const unsigned width = r.u8(), height = r.u8();
    r.u8();                 // colour count
    r.u8();                 // reserved
    EXPECT_EQ(r.u16(), 1);  // planes
    EXPECT_EQ(r.u16(), 32) << side;
    const std::uint32_t size = r.u32();
    // The group holds only descriptions; the id leads to the separate icon resource with the
    // image, whose length must equal the size stated here.
    const std::uint16_t id = r.u16();
    // One-byte sizes write 256 as 0.
    EXPECT_EQ(width == 0 ? 256 : width, side);
    EXPECT_EQ(height == 0 ? 256 : height, side);

    const Resource* icon = find(kTypeIcon, id);
    ASSERT_NE(icon, nullptr) << "icon " << id;
    EXPECT_EQ(icon->data.size(), size) << "icon " << id;
    const std::vector<std::uint8_t> pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, chunk length and type, width and height take 24 bytes, so the comparison and the
    // subspan below stay inside the data.
    ASSERT_GE(icon->data.size(), 24u);
    EXPECT_TRUE(std::equal(pngSignature.begin(), pngSignature.end(), icon->data.begin())) << "icon " << id;
    // The PNG header's width sits big-endian at offset 16.
    Reader png(std::span(icon->data).subspan(16, 4));
    const std::uint32_t pngWidth = png.u8() << 24 | png.u8() << 16 | png.u8() << 8 | png.u8();
    EXPECT_EQ(pngWidth, side) << "icon " << id;
  }
  EXPECT_FALSE(r.failed());
  // A header of 6 bytes and six entries of 14 make 90, and nothing may follow them.
  EXPECT_TRUE(r.atEnd());
}

TEST_F(WindowsResources, VersionInformationCarriesTheProjectVersion) {
  const Resource* version = find(kTypeVersion, 1);
  ASSERT_NE(version, nullptr);
  const auto root = parseVersionNode(version->data);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->key, "VS_VERSION_INFO");

  // Thirteen 32-bit fields of 4 bytes, which the reads below go through in order.
  ASSERT_EQ(root->value.size(), 52u);
  Reader fixed(root->value);
  EXPECT_EQ(fixed.u32(), 0xFEEF04BDu);  // signature
  fixed.u32();                          // structure version
  const std::uint32_t major = ORVANE_VERSION_MAJOR, minor = ORVANE_VERSION_MINOR, patch = ORVANE_VERSION_PATCH;
  // Two 16-bit numbers share a field: version 1.2.3 gives 0x00010002 here and 0x00030000 in the
  // low part, whose lower half, the fourth number, is zero.
  EXPECT_EQ(fixed.u32(), major << 16 | minor) << "file version, high part";
  EXPECT_EQ(fixed.u32(), patch << 16) << "file version, low part";
  EXPECT_EQ(fixed.u32(), major << 16 | minor) << "product version, high part";
  EXPECT_EQ(fixed.u32(), patch << 16) << "product version, low part";
  EXPECT_EQ(fixed.u32(), 0x3Fu) << "flags mask";
  EXPECT_EQ(fixed.u32(), 0u) << "flags";
  EXPECT_EQ(fixed.u32(), 0x40004u) << "operating system";
  EXPECT_EQ(fixed.u32(), 1u) << "file type";
  EXPECT_EQ(fixed.u32(), 0u) << "subtype";
  EXPECT_EQ(fixed.u32(), 0u) << "date, high part";
  EXPECT_EQ(fixed.u32(), 0u) << "date, low part";

  ASSERT_EQ(root->children.size(), 2u);
  const VersionNode& strings = root->children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  // Language and code page as hex digits: language 0 and 0x04B0, which is 1200, UTF-16. The
  // Translation value further down must name the same pair.
  EXPECT_EQ(strings.children[0].key, "000004b0");

  const std::string versionText = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"CompanyName", "veltrax"},         {"FileDescription", "Orvane Terminal"}, {"FileVersion", versionText},
      {"ProductName", "Orvane Terminal"}, {"ProductVersion", versionText},
  };
  std::vector<std::pair<std::string, std::string>> actual;
  for (const VersionNode& entry : strings.children[0].children) actual.emplace_back(entry.key, utf16Value(entry.value));
  // Compares lists, so the order of the entries counts and an additional one fails.
  EXPECT_EQ(actual, expected);

  const VersionNode& vars = root->children[1];
  EXPECT_EQ(vars.key, "VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  EXPECT_EQ(vars.children[0].key, "Translation");
  // The same pair as two little-endian 16-bit numbers, 0x0000 and 0x04B0.
  EXPECT_EQ(vars.children[0].value, (std::vector<std::uint8_t>{0x00, 0x00, 0xB0, 0x04}));
}

TEST_F(WindowsResources, ManifestAsksForCommonControlsSixAndNothingElse) {
  const Resource* manifest = find(kTypeManifest, 1);
  ASSERT_NE(manifest, nullptr);
  const fs::path file = orvane::test_support::sourceDir() / "platform/windows-resources/orvane-terminal.exe.manifest";
  // Byte for byte, so a changed line ending or an added terminator would fail as well.
  EXPECT_EQ(manifest->data, readFile(file));

  const std::string xml = text(manifest->data);
  EXPECT_NE(xml.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
            std::string::npos);
  EXPECT_EQ(count(xml, "<dependency>"), 1u);
  EXPECT_EQ(count(xml, "<dependentAssembly>"), 1u);
  // Left open at the end because attributes follow the name. A count of one means that the
  // dependency's identity is the only one, with none for the program itself.
  EXPECT_EQ(count(xml, "<assemblyIdentity"), 1u);
  for (const char* attribute : {"type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                                "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
    EXPECT_EQ(count(xml, attribute), 1u) << attribute;
  // Searched as plain text, so even a comment in the manifest using one of these words would fail.
  for (const char* absent :
       {"trustInfo", "requestedExecutionLevel", "dpiAware", "compatibility", "supportedOS", "application"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
}

}  // namespace
