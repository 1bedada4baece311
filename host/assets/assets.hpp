#pragma once
// Built-in content of the executable: the table of local web assets, stored Brotli-compressed
// and decompressed only on request, and the default window icon as raw pixels. Both are
// generated at build time from assets/ and icons/ by tools/embed, so nothing is read from
// disk at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::assets {

// The window icon is 32 x 32 pixels of 8-bit RGBA, rows top to bottom, straight alpha.
inline constexpr std::size_t kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;

// Upper bound on the decompressed size of one asset. Brotli can expand a few bytes into
// gigabytes, so a damaged or hostile entry must not be allowed to exhaust memory; real
// assets are far smaller than this.
inline constexpr std::size_t kMaxAssetSize = std::size_t{32} << 20;

struct AssetEntry {
  // Path relative to the content directory with a leading "/" and "/" between segments.
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

struct PageCspHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// A view over statically stored entries; it owns nothing, so the compiled-in table costs no
// allocation and a test can lay a table over its own buffers.
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr explicit AssetTable(std::span<const AssetEntry> entries,
                                std::span<const std::string_view> globalCspHashes = {},
                                std::span<const PageCspHashes> pageCspHashes = {})
      : entries_(entries), globalCspHashes_(globalCspHashes), pageCspHashes_(pageCspHashes) {}

  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::string_view> globalCspHashes() const { return globalCspHashes_; }
  std::span<const PageCspHashes> pageCspHashes() const { return pageCspHashes_; }

  // The entry stored under exactly this key, or null.
  const AssetEntry* find(std::string_view key) const;

  // The decompressed bytes of the entry, freshly decoded into a new buffer on every call.
  // An absent key, a damaged entry and an entry larger than kMaxAssetSize all give nothing.
  std::optional<std::vector<std::uint8_t>> retrieve(std::string_view key) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> globalCspHashes_;
  std::span<const PageCspHashes> pageCspHashes_;
};

// Brotli-decodes one compressed byte string, with the same limits as AssetTable::retrieve.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed);

// The table compiled in from assets/.
const AssetTable& defaultAssets();

// The default window icon compiled in from icons/window-icon.rgba.
std::span<const std::uint8_t, kWindowIconBytes> windowIcon();

}  // namespace orvane::assets
