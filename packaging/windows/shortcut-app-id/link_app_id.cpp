#include "link_app_id.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace orvane::setup {
namespace {

// The shell-link layout: a fixed header, then the parts its flags announce (item id list,
// link information, up to five counted strings), then extra-data blocks, each led by its
// size and signature, up to a terminal block whose size is below 4.
constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<std::uint8_t, 16> kShellLinkClass{0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kHasIdList = 0x01;
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kIsUnicode = 0x80;
// Name, relative path, working folder, arguments, icon location: in this order.
constexpr std::array<std::uint32_t, 5> kStringFlags{0x04, 0x08, 0x10, 0x20, 0x40};

// The property store block holds serialized property storages, one per property set, each
// "1SPS" and its format id, then its values, a value of size 0 ending them; a storage of size
// 0 ends the store.
constexpr std::uint32_t kPropertyStoreSignature = 0xA0000009;
constexpr std::uint32_t kStorageVersion = 0x53505331;
constexpr std::size_t kStorageHead = 4 + 4 + 16;
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, the System.AppUserModel property set, as laid out
// in a file; the id is its property 5, a string (VT_LPWSTR).
constexpr std::array<std::uint8_t, 16> kAppUserModelSet{0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B,
                                                        0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t kIdProperty = 5;
constexpr std::uint16_t kStringType = 0x001F;

using Bytes = std::span<const std::uint8_t>;

std::uint32_t read16(Bytes bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) throw BadLink("the link ends inside one of its parts");
  return bytes[at] | (bytes[at + 1] << 8);
}

std::uint32_t read32(Bytes bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) throw BadLink("the link ends inside one of its parts");
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void append(std::vector<std::uint8_t>& out, Bytes bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

struct Block {
  std::size_t offset;
  std::size_t size;
  std::uint32_t signature;
};

struct Layout {
  std::vector<Block> blocks;
  std::size_t terminal;  // where the terminal block starts
};

Layout layoutOf(Bytes link) {
  if (link.size() < kHeaderSize || read32(link, 0) != kHeaderSize ||
      !std::equal(kShellLinkClass.begin(), kShellLinkClass.end(), link.begin() + 4))
    throw BadLink("not a shell link: its header is missing");
  const std::uint32_t flags = read32(link, 0x14);
  std::size_t at = kHeaderSize;
  if (flags & kHasIdList) at += 2 + read16(link, at);
  if (flags & kHasLinkInfo) at += read32(link, at);
  const std::size_t unit = (flags & kIsUnicode) ? 2 : 1;
  for (const std::uint32_t flag : kStringFlags) {
    if (flags & flag) at += 2 + unit * read16(link, at);
  }
  Layout layout;
  for (;;) {
    const std::uint32_t size = read32(link, at);
    if (size < 4) {
      layout.terminal = at;
      return layout;
    }
    if (size < 8 || size > link.size() - at) throw BadLink("an extra-data block of the link runs past its end");
    layout.blocks.push_back({at, size, read32(link, at + 4)});
    at += size;
  }
}

std::optional<Block> propertyStoreOf(const Layout& layout) {
  // The shell reads the first block of a kind.
  for (const Block& block : layout.blocks) {
    if (block.signature == kPropertyStoreSignature) return block;
  }
  return std::nullopt;
}

// The storages of a property store (the block without its size and signature), each whole.
std::vector<Bytes> storagesOf(Bytes store) {
  std::vector<Bytes> storages;
  std::size_t at = 0;
  for (;;) {
    const std::uint32_t size = read32(store, at);
    if (size == 0) return storages;
    if (size < kStorageHead + 4 || size > store.size() - at || read32(store, at + 4) != kStorageVersion)
      throw BadLink("a property storage of the link is malformed");
    storages.push_back(store.subspan(at, size));
    at += size;
  }
}

bool isAppUserModelSet(Bytes storage) {
  return std::equal(kAppUserModelSet.begin(), kAppUserModelSet.end(), storage.begin() + 8);
}

struct Value {
  std::uint32_t id;
  Bytes whole;
};

// The values of a storage whose properties are named by numbers.
std::vector<Value> valuesOf(Bytes storage) {
  std::vector<Value> values;
  std::size_t at = kStorageHead;
  for (;;) {
    const std::uint32_t size = read32(storage, at);
    if (size == 0) return values;
    if (size < 9 || size > storage.size() - at) throw BadLink("a property value of the link is malformed");
    values.push_back({read32(storage, at + 4), storage.subspan(at, size)});
    at += size;
  }
}

std::vector<std::uint8_t> idValue(std::u16string_view id) {
  std::vector<std::uint8_t> typed;
  put16(typed, kStringType);
  put16(typed, 0);
  put32(typed, static_cast<std::uint32_t>(id.size() + 1));  // characters with the closing NUL
  for (const char16_t c : id) put16(typed, c);
  put16(typed, 0);
  while (typed.size() % 4 != 0) typed.push_back(0);
  std::vector<std::uint8_t> value;
  put32(value, static_cast<std::uint32_t>(4 + 4 + 1 + typed.size()));
  put32(value, kIdProperty);
  value.push_back(0);
  append(value, typed);
  return value;
}

std::vector<std::uint8_t> storage(Bytes set, const std::vector<Bytes>& values) {
  std::vector<std::uint8_t> out;
  put32(out, 0);  // its size, known at the end
  put32(out, kStorageVersion);
  append(out, set);
  for (const Bytes value : values) append(out, value);
  put32(out, 0);
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace

std::vector<std::uint8_t> withAppUserModelId(Bytes link, std::u16string_view id) {
  const Layout layout = layoutOf(link);
  const std::optional<Block> old = propertyStoreOf(layout);
  const std::vector<std::uint8_t> ours = idValue(id);

  std::vector<std::uint8_t> store;
  bool placed = false;
  if (old) {
    for (const Bytes existing : storagesOf(link.subspan(old->offset + 8, old->size - 8))) {
      if (placed || !isAppUserModelSet(existing)) {
        append(store, existing);
        continue;
      }
      // The set's other properties stay; an id held already gives way to ours.
      std::vector<Bytes> values;
      for (const Value& value : valuesOf(existing)) {
        if (value.id != kIdProperty) values.push_back(value.whole);
      }
      values.push_back(ours);
      append(store, storage(existing.subspan(8, 16), values));
      placed = true;
    }
  }
  if (!placed) append(store, storage(kAppUserModelSet, {Bytes(ours)}));
  put32(store, 0);

  std::vector<std::uint8_t> block;
  put32(block, static_cast<std::uint32_t>(8 + store.size()));
  put32(block, kPropertyStoreSignature);
  append(block, store);

  const std::size_t cut = old ? old->offset : layout.terminal;
  const std::size_t resume = old ? old->offset + old->size : layout.terminal;
  std::vector<std::uint8_t> out(link.begin(), link.begin() + static_cast<std::ptrdiff_t>(cut));
  append(out, block);
  append(out, link.subspan(resume));
  return out;
}

std::u16string appUserModelIdOf(Bytes link) {
  const Layout layout = layoutOf(link);
  const std::optional<Block> block = propertyStoreOf(layout);
  if (!block) return {};
  for (const Bytes existing : storagesOf(link.subspan(block->offset + 8, block->size - 8))) {
    if (!isAppUserModelSet(existing)) continue;
    for (const Value& value : valuesOf(existing)) {
      if (value.id != kIdProperty) continue;
      if (value.whole.size() < 17 || read16(value.whole, 9) != kStringType)
        throw BadLink("the link's application id is not a string");
      const std::uint32_t count = read32(value.whole, 13);
      if (count == 0 || count > (value.whole.size() - 17) / 2) throw BadLink("the link's application id is malformed");
      std::u16string id;
      for (std::uint32_t i = 0; i + 1 < count; ++i)
        id.push_back(static_cast<char16_t>(read16(value.whole, 17 + 2 * i)));
      return id;
    }
  }
  return {};
}

}  // namespace orvane::setup
