/*
 * Parses the update frame from a stream that may deliver it in pieces of any size, and writes the
 * text that goes before a package. Bytes pass through one buffer, where start_ and end_ mark the
 * unread part; lines, signature and package are all taken from it. readHead must succeed before
 * readPackage, which needs the size it stores. The first failure ends the parse: errors of the
 * read or the sink go out unchanged, faults in the frame get the malformed-input wording.
 */
#include "updater/helper/frame.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/decimal/decimal.hpp"
#include "updater/helper/messages.hpp"

namespace orvane::updater {

namespace {

constexpr std::size_t kMaxLine = 96;
constexpr std::size_t kMaxRelease = 64;
constexpr std::size_t kBufferSize = 64 * 1024;

std::unexpected<std::string> malformed(std::string_view detail) {
  return std::unexpected(fmt::format(helper_text::kMalformedInput, detail));
}

bool isReleaseVersion(std::string_view text) {
  if (text.empty() || text.size() > kMaxRelease) return false;
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-';
  });
}

// The text after "<name> " on a line, or nothing when the line is another.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name) {
  // The size is compared before the index, so a bare "release" is not read past its end. "release
  // " does match, with an empty value that isReleaseVersion refuses.
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') return std::nullopt;
  return line.substr(name.size() + 1);
}

}  // namespace

FrameReader::FrameReader(ReadSome read, FrameLimits limits)
    : read_(std::move(read)), limits_(limits), buffer_(kBufferSize) {}

std::expected<bool, std::string> FrameReader::fill() {
  // Unread bytes must be used up first, because the next read starts at the buffer's front and
  // would overwrite them.
  if (start_ < end_) return true;
  start_ = end_ = 0;
  auto got = read_(buffer_);
  if (!got) return std::unexpected(got.error());
  end_ = *got;
  return end_ > 0;
}

std::expected<std::string, std::string> FrameReader::readLine(std::string_view what) {
  std::string line;
  while (true) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return malformed(fmt::format(helper_text::kLineMissing, what));
    const auto* first = buffer_.data() + start_;
    const auto* last = buffer_.data() + end_;
    const auto* feed = std::find(first, last, std::uint8_t{'\n'});
    // With no line feed buffered, `feed` equals `last` and the whole piece is taken. The length is
    // checked after each piece, so an endless line is refused instead of gathered.
    line.append(first, feed);
    start_ += static_cast<std::size_t>(feed - first);
    // The line feed counts towards the limit.
    if (line.size() + 1 > kMaxLine) return malformed(fmt::format(helper_text::kLineTooLong, kMaxLine));
    if (feed != last) {
      ++start_;
      return line;
    }
  }
}

std::expected<std::uint64_t, std::string> FrameReader::readSize(std::string_view name, std::uint64_t limit) {
  auto line = readLine(name);
  if (!line) return std::unexpected(line.error());
  const auto value = valueOf(*line, name);
  if (!value) return malformed(fmt::format(helper_text::kLineMissing, name));
  const auto size = decimal::parseUnsigned<std::uint64_t>(*value);
  // A leading zero is refused by itself, so 03 does not pass for 3 and each size keeps one
  // spelling.
  if (!size || *size == 0 || *size > limit || value->starts_with('0'))
    return malformed(fmt::format(helper_text::kBadSize, name, *value, limit));
  return *size;
}

std::expected<FrameHead, std::string> FrameReader::readHead() {
  auto magic = readLine("orvane-update");
  if (!magic) return std::unexpected(magic.error());
  if (*magic != kFrameMagic) return malformed(helper_text::kNoMagic);

  FrameHead head;
  auto releaseLine = readLine("release");
  if (!releaseLine) return std::unexpected(releaseLine.error());
  const auto release = valueOf(*releaseLine, "release");
  if (!release) return malformed(fmt::format(helper_text::kLineMissing, "release"));
  if (!isReleaseVersion(*release)) return malformed(fmt::format(helper_text::kBadRelease, *release));
  head.release = std::string(*release);

  auto signatureSize = readSize("signature", limits_.maxSignature);
  if (!signatureSize) return std::unexpected(signatureSize.error());
  while (head.signature.size() < *signatureSize) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more)
      return malformed(fmt::format(helper_text::kEndedEarly, head.signature.size(), "signature", *signatureSize));
    // Takes no more than the signature still lacks: with 3 bytes announced, 2 held and 10 buffered
    // it takes 1, and the other 9 stay for the package line.
    const std::size_t take = std::min(end_ - start_, static_cast<std::size_t>(*signatureSize) - head.signature.size());
    head.signature.append(reinterpret_cast<const char*>(buffer_.data() + start_), take);
    start_ += take;
  }

  auto packageSize = readSize("package", limits_.maxPackage);
  if (!packageSize) return std::unexpected(packageSize.error());
  head.packageSize = *packageSize;
  packageSize_ = *packageSize;
  // Set last, so a head refused at any step leaves readPackage refusing as well.
  headRead_ = true;
  return head;
}

std::expected<void, std::string> FrameReader::readPackage(const PackageSink& sink) {
  if (!headRead_) return malformed(fmt::format(helper_text::kLineMissing, "package"));
  std::uint64_t passed = 0;
  while (passed < packageSize_) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return malformed(fmt::format(helper_text::kEndedEarly, passed, "package", packageSize_));
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - start_, packageSize_ - passed));
    // The span points into buffer_, which a later fill overwrites, so the sink has to use or copy
    // the bytes before it returns.
    if (auto taken = sink(std::span<const std::uint8_t>(buffer_.data() + start_, take)); !taken)
      return std::unexpected(taken.error());
    start_ += take;
    passed += take;
  }
  // The end of the input is checked after the sink has had the whole package, so what it kept
  // counts only once this call succeeds.
  auto more = fill();
  if (!more) return std::unexpected(more.error());
  if (*more) return malformed(helper_text::kTrailingInput);
  return {};
}

// Checks nothing itself; readHead refuses an empty signature or a release with a space. No line
// feed follows the signature, as its size marks its end.
std::string frameHead(std::string_view release, std::string_view signature, std::uint64_t packageSize) {
  return fmt::format("{}\nrelease {}\nsignature {}\n{}package {}\n", kFrameMagic, release, signature.size(), signature,
                     packageSize);
}

}  // namespace orvane::updater
