/*
 * Checks setting and reading the application id on shell links put together in memory. Small
 * writers build the format from the inside out, values into storages, storages into a property
 * store block and blocks into a link, without using the writers of the code under test. The
 * expected links come from the same helpers, so results are compared as whole byte strings. The
 * refusal test starts from such links and damages one place in each.
 */
#include "link_app_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orvane::setup {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as the format stores numbers; higher bits are dropped.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

const Bytes kAppUserModelSet{0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                             0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
// Another property set a link made on Windows may carry, with a value of its own.
const Bytes kOtherSet{0xE2, 0x8A, 0x58, 0x46, 0xBC, 0x4C, 0x38, 0x43, 0xBB, 0xFC, 0x13, 0x93, 0x26, 0x98, 0x6D, 0xCE};

// The count includes the closing NUL and the typed part is padded to a multiple of 4. For "old.id"
// the count is 7, the typed part 8 + 14 = 22 bytes, padded to 24, and the whole value 33.
Bytes stringValue(std::uint32_t id, std::u16string_view text) {
  Bytes typed;
  put16(typed, 0x1F);
  put16(typed, 0);
  put32(typed, static_cast<std::uint32_t>(text.size() + 1));
  for (char16_t c : text) put16(typed, c);
  put16(typed, 0);
  while (typed.size() % 4) typed.push_back(0);
  Bytes value;
  // The 9 bytes are the size field itself, the property number and the single zero byte before the
  // typed part.
  put32(value, static_cast<std::uint32_t>(9 + typed.size()));
  put32(value, id);
  value.push_back(0);
  append(value, typed);
  return value;
}

// The body is built first because the leading size covers everything, itself included. With no
// values that is 4 + 24 = 28 bytes, the smallest storage the reader accepts.
Bytes storage(const Bytes& set, const std::vector<Bytes>& values) {
  Bytes body;
  put32(body, 0x53505331);
  append(body, set);
  for (const Bytes& v : values) append(body, v);
  put32(body, 0);
  Bytes out;
  put32(out, static_cast<std::uint32_t>(4 + body.size()));
  append(out, body);
  return out;
}

Bytes block(std::uint32_t signature, const Bytes& data) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(8 + data.size()));
  put32(out, signature);
  append(out, data);
  return out;
}

// The closing zero is read as a storage of size 0, which ends the store.
Bytes propertyStore(const std::vector<Bytes>& storages) {
  Bytes data;
  for (const Bytes& s : storages) append(data, s);
  put32(data, 0);
  return block(0xA0000009, data);
}

// A link as the shell writes one: the header (unicode strings, an id list, a working
// folder), its parts, the extra-data blocks given, the terminal block.
Bytes link(const std::vector<Bytes>& blocks) {
  Bytes out;
  put32(out, 0x4C);
  append(out, {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
  // The flags must match the parts written below, since the reader finds each part only by walking
  // over those announced before it. They land at offset 0x14, after the 4 size bytes and the 16
  // class bytes.
  put32(out, 0x01 | 0x10 | 0x80);
  out.resize(0x4C, 0);
  put16(out, 4);  // the id list: one empty terminator and two bytes of padding
  append(out, {0, 0, 0, 0});
  const std::u16string folder = u"C:\\Apps";
  // Counted in characters and without a NUL: 7 for this folder, followed by 14 bytes.
  put16(out, static_cast<std::uint32_t>(folder.size()));
  for (char16_t c : folder) put16(out, c);
  for (const Bytes& b : blocks) append(out, b);
  put32(out, 0);
  return out;
}

constexpr std::u16string_view kId = u"com.veltrax.orvane-terminal";

TEST(LinkAppId, SetsTheIdWhereTheShellReadsIt) {
  const Bytes tracker = block(0xA0000003, Bytes(88, 0x5A));
  const Bytes otherStorage = storage(kOtherSet, {stringValue(4, u"S-1-5-21-1")});
  struct Case {
    const char* name;
    Bytes before;
    Bytes expected;
  };
  // The second case has a block after the store, so it also shows that the bytes behind the
  // replaced block are kept. In the third our value moves behind the others, which is why property
  // 2 comes first in the expected link; a second run then finds the id already last and gives the
  // same bytes.
  const Case cases[] = {
      {"no property store: one comes before the terminal block", link({tracker}),
       link({tracker, propertyStore({storage(kAppUserModelSet, {stringValue(5, kId)})})})},
      {"another property set: kept as it was, ours beside it in the same block",
       link({propertyStore({otherStorage}), tracker}),
       link({propertyStore({otherStorage, storage(kAppUserModelSet, {stringValue(5, kId)})}), tracker})},
      {"an id already there gives way; the set's other values stay",
       link({propertyStore({storage(kAppUserModelSet, {stringValue(5, u"old.id"), stringValue(2, u"--relaunch")})})}),
       link({propertyStore({storage(kAppUserModelSet, {stringValue(2, u"--relaunch"), stringValue(5, kId)})})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes changed = withAppUserModelId(c.before, kId);
    EXPECT_EQ(changed, c.expected);
    EXPECT_EQ(appUserModelIdOf(changed), kId);
    // Setting it again changes nothing.
    EXPECT_EQ(withAppUserModelId(changed, kId), changed);
  }
}

// The second link has a property 5 in another set. The number alone does not make it the id; the
// set must match too.
TEST(LinkAppId, ReadsNoIdFromALinkWithoutOne) {
  EXPECT_EQ(appUserModelIdOf(link({})), u"");
  EXPECT_EQ(appUserModelIdOf(link({propertyStore({storage(kOtherSet, {stringValue(5, u"not.this")})})})), u"");
}

TEST(LinkAppId, RefusesWhatIsNoWellFormedLink) {
  const Bytes whole = link({});
  Bytes wrongClass = link({});
  wrongClass[4] ^= 1;
  Bytes longString = link({});
  // The id list takes 6 bytes after the header, so this is the low byte of the folder's count. It
  // goes from 7 to 255 characters, or 510 bytes, in a link of 102.
  longString[0x4C + 6] = 0xFF;  // the working folder's count runs past the end
  Bytes longBlock = link({block(0xA0000003, Bytes(16, 0))});
  // The block is 8 + 16 = 24 bytes long and the terminal block 4, so this is the low byte of the
  // block's size. It then claims 255 bytes where 28 are left.
  longBlock[longBlock.size() - 4 - 24] = 0xFF;
  Bytes badStorage = link({propertyStore({storage(kOtherSet, {})})});
  const Bytes version{0x31, 0x53, 0x50, 0x53};  // "1SPS"
  // Changes the first byte of the storage's version mark. The sizes stay right, so only the
  // version check can refuse this link.
  std::search(badStorage.begin(), badStorage.end(), version.begin(), version.end())[0] = 0x32;
  Bytes noTerminal = link({});
  // Takes off the terminal block, so the walk over the blocks runs into the end of the data
  // instead of a size below 4.
  noTerminal.resize(noTerminal.size() - 4);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"header cut short", Bytes(whole.begin(), whole.begin() + 40)},
      {"another class", wrongClass},
      {"string past the end", longString},
      {"block past the end", longBlock},
      {"storage of another version", badStorage},
      {"no terminal block", noTerminal},
  };
  // Setting and reading must both refuse each link, and with BadLink: any other exception type
  // fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(withAppUserModelId(c.bytes, kId), BadLink);
    EXPECT_THROW(appUserModelIdOf(c.bytes), BadLink);
  }
}

}  // namespace
}  // namespace orvane::setup
