#pragma once

// What the program hands the privileged update helper on its standard input. The helper
// reads nothing else from its caller, so everything it is told comes through here, and
// every part of it is bounded before it is read:
//
//   orvane-update 1\n
//   release <version>\n            the manifest's version, [0-9A-Za-z.+-], 1 to 64 characters
//   signature <size>\n<bytes>      base64 of the minisign signature file, 1 to 16384 bytes
//   package <size>\n<bytes>        the Debian package, 1 byte to the package limit
//
// and then the end of the input. Sizes are plain decimal digits; each text line, its line
// feed included, is at most 96 bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

inline constexpr std::string_view kFrameMagic = "orvane-update 1";

struct FrameLimits {
  std::size_t maxSignature = 16 * 1024;
  // Room for this program's packages many times over; a larger frame is refused from its
  // head, before the helper stores anything.
  std::uint64_t maxPackage = std::uint64_t{512} << 20;
};

struct FrameHead {
  std::string release;
  std::string signature;
  std::uint64_t packageSize = 0;
};

// Reads into the span and returns how many bytes arrived; 0 at the end of the input.
using ReadSome = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;
// Takes the next piece of the package.
using PackageSink = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

class FrameReader {
 public:
  explicit FrameReader(ReadSome read, FrameLimits limits = {});

  // Everything up to the package's bytes.
  std::expected<FrameHead, std::string> readHead();
  // Exactly the announced number of package bytes, then the end of the input.
  std::expected<void, std::string> readPackage(const PackageSink& sink);

 private:
  std::expected<std::string, std::string> readLine(std::string_view what);
  std::expected<std::uint64_t, std::string> readSize(std::string_view name, std::uint64_t limit);
  // Makes sure at least one unread byte is buffered; false at the end of the input.
  std::expected<bool, std::string> fill();

  ReadSome read_;
  FrameLimits limits_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::uint64_t packageSize_ = 0;
  bool headRead_ = false;
};

// The text before the package's bytes, for a package of `packageSize` bytes.
std::string frameHead(std::string_view release, std::string_view signature, std::uint64_t packageSize);

}  // namespace orvane::updater
