#pragma once

// The downloaded package: written once, piece by piece, then only read.
//
// A package can be hundreds of MiB. Held in freshly allocated memory, every
// page of it is faulted in and zeroed before the first byte lands, which on
// some machines costs more than the network and the hashing together. The
// writer therefore appends to an anonymous in-memory file (the kernel fills its
// pages straight from the pieces, without zeroing them first, and the file
// grows without ever being copied), and the finished package is a read-only
// mapping of it. Where no such file can be made (and on Windows, which has
// none), the bytes are kept in an ordinary buffer reserved from the announced size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::updater {

class PackageBytes {
 public:
  PackageBytes() = default;
  explicit PackageBytes(std::vector<std::uint8_t> bytes);
  PackageBytes(PackageBytes&& other) noexcept;
  PackageBytes& operator=(PackageBytes&& other) noexcept;
  PackageBytes(const PackageBytes&) = delete;
  PackageBytes& operator=(const PackageBytes&) = delete;
  ~PackageBytes();

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  operator std::span<const std::uint8_t>() const { return span(); }

 private:
  friend class PackageWriter;
  static PackageBytes mapped(const std::uint8_t* data, std::size_t size);
  void release();

  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

class PackageWriter {
 public:
  enum class Storage { InMemoryFile, Buffer };

  // `expectedSize` is what the server announced, when it did; the buffer form
  // reserves it so that it never grows by copying. Storage::Buffer is for tests
  // of that form.
  explicit PackageWriter(std::optional<std::size_t> expectedSize, Storage storage = Storage::InMemoryFile);
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;
  ~PackageWriter();

  std::expected<void, std::string> append(std::span<const std::uint8_t> piece);
  std::size_t size() const { return size_; }
  // Ends the writing; the writer is empty afterwards.
  std::expected<PackageBytes, std::string> finish();

 private:
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;
};

}  // namespace orvane::updater
