#pragma once
// Helpers shared by the asset tests: compressing at test time and a table that owns its
// buffers, so each test can lay out exactly the entries it needs.

#include <brotli/encode.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/assets.hpp"
#include "tests/support/source_tree.hpp"

namespace orvane::assets::testing {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& input, int quality = 11) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(), &size,
                             out.data()))
    return {};
  out.resize(size);
  return out;
}

inline std::vector<std::uint8_t> readSourceFile(const std::filesystem::path& relative) {
  std::ifstream in(test_support::sourceDir() / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns keys and compressed bytes; table() views them. Entries are stored as given, so a
// test can also store bytes that are not valid Brotli.
class OwnedTable {
 public:
  OwnedTable() = default;
  OwnedTable(const OwnedTable&) = delete;  // the entries point into this object
  OwnedTable& operator=(const OwnedTable&) = delete;

  OwnedTable& add(std::string key, std::string_view content) {
    return addRaw(std::move(key), brotli(bytesOf(content)));
  }
  OwnedTable& addRaw(std::string key, std::vector<std::uint8_t> compressed) {
    keys_.push_back(std::move(key));
    buffers_.push_back(std::move(compressed));
    entries_.push_back({keys_.back(), buffers_.back()});
    return *this;
  }
  AssetTable table() const { return AssetTable(entries_); }

 private:
  // Deques keep element addresses stable as entries are added.
  std::deque<std::string> keys_;
  std::deque<std::vector<std::uint8_t>> buffers_;
  std::vector<AssetEntry> entries_;
};

}  // namespace orvane::assets::testing
