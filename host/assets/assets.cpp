#include "host/assets/assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "host/assets/embedded.hpp"

namespace orvane::assets {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // The tables hold a handful of entries, where a linear scan beats any index.
  for (const AssetEntry& entry : entries_)
    if (entry.key == key) return &entry;
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::retrieve(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->compressed);
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Assets are kept compressed to keep the executable small and are never cached, so each
  // call starts a buffer of its own, sized first by what is stored.
  out.reserve(compressed.size());

  std::size_t availableIn = compressed.size();
  const std::uint8_t* nextIn = compressed.data();
  for (;;) {
    // With no output buffer of ours the decoder keeps what it produced, and we take it in
    // pieces, so the size limit is checked before anything is copied.
    std::size_t availableOut = 0;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t produced = 0;
      const std::uint8_t* piece = BrotliDecoderTakeOutput(decoder.get(), &produced);
      if (produced > kMaxAssetSize - out.size()) return std::nullopt;
      out.insert(out.end(), piece, piece + produced);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not what the build stored.
        if (availableIn != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
    return std::nullopt;
  }
}

const AssetTable& defaultAssets() { return embedded::assetTable(); }

std::span<const std::uint8_t, kWindowIconBytes> windowIcon() { return embedded::windowIcon(); }

}  // namespace orvane::assets
