/*
 * Gathers a package piece by piece and hands it on as one contiguous range. The writer's
 * constructor settles the form: a valid `fd_` means the in-memory file, -1 the buffer, and
 * `append` and `finish` branch on it. `finish` passes the storage to a PackageBytes, which then
 * frees it.
 */
#include "updater/plugin/package_bytes.hpp"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "updater/plugin/messages.hpp"

namespace orvane::updater {

// `owned_` is declared first and so is initialised first; `data_` and `size_` must read from it,
// as `bytes` is already moved from.
PackageBytes::PackageBytes(std::vector<std::uint8_t> bytes)
    : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

// Moving a vector keeps its heap block, so the copied pointer stays valid. Clearing `mapped_` in
// the source prevents a second munmap.
PackageBytes::PackageBytes(PackageBytes&& other) noexcept
    : owned_(std::move(other.owned_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PackageBytes& PackageBytes::operator=(PackageBytes&& other) noexcept {
  if (this != &other) {
    release();
    owned_ = std::move(other.owned_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

PackageBytes::~PackageBytes() { release(); }

void PackageBytes::release() {
#ifndef _WIN32
  // Needs the original address and length, so it comes before the fields are reset.
  if (mapped_) munmap(const_cast<std::uint8_t*>(data_), size_);
#endif
  owned_.clear();
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

PackageBytes PackageBytes::mapped(const std::uint8_t* data, std::size_t size) {
  PackageBytes bytes;
  bytes.data_ = data;
  bytes.size_ = size;
  bytes.mapped_ = true;
  return bytes;
}

PackageWriter::PackageWriter(std::optional<std::size_t> expectedSize, Storage storage) {
#ifdef _WIN32
  // Windows has no anonymous file that grows without copies: the buffer form.
  (void)storage;
#else
  // On failure this returns -1, which selects the buffer form.
  if (storage == Storage::InMemoryFile) fd_ = memfd_create("orvane-update-package", MFD_CLOEXEC);
#endif
  if (fd_ < 0 && expectedSize) buffer_.reserve(*expectedSize);
}

PackageWriter::~PackageWriter() {
#ifndef _WIN32
  if (fd_ >= 0) close(fd_);
#endif
}

std::expected<void, std::string> PackageWriter::append(std::span<const std::uint8_t> piece) {
  if (fd_ < 0) {
    buffer_.insert(buffer_.end(), piece.begin(), piece.end());
    size_ += piece.size();
    return {};
  }
#ifndef _WIN32
  while (!piece.empty()) {
    const ssize_t written = write(fd_, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format(plugin_text::kPackageNotHeld, std::strerror(errno)));
    }
    // A write may take fewer bytes than asked; the loop goes on with the rest.
    piece = piece.subspan(static_cast<std::size_t>(written));
    size_ += static_cast<std::size_t>(written);
  }
#endif
  return {};
}

std::expected<PackageBytes, std::string> PackageWriter::finish() {
  const std::size_t size = std::exchange(size_, 0);
#ifdef _WIN32
  (void)size;
  return PackageBytes(std::exchange(buffer_, {}));
#else
  if (fd_ < 0) return PackageBytes(std::exchange(buffer_, {}));
  const int fd = std::exchange(fd_, -1);
  // mmap refuses a length of zero, so an empty package gets no mapping.
  if (size == 0) {
    close(fd);
    return PackageBytes();
  }
  void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  // Saved first because close may overwrite errno. The mapping itself outlives the descriptor.
  const int mapError = errno;
  close(fd);
  if (data == MAP_FAILED) return std::unexpected(fmt::format(plugin_text::kPackageNotHeld, std::strerror(mapError)));
  return PackageBytes::mapped(static_cast<const std::uint8_t*>(data), size);
#endif
}

}  // namespace orvane::updater
